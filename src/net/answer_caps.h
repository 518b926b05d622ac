#pragma once
// The largest decoded answer body the program reads from an outside service, by kind of
// request. The cap counts the bytes after any Content-Encoding is undone, so a small gzip
// answer that inflates without end fails like a long plain one: as that request's failure
// "answer larger than N bytes", never as memory or disk filled.
#include <cstdint>

namespace vo::net {

enum class AnswerKind {
  Api,      // account and API answers: records of a few kilobytes (platform, companion API, translation)
  RoomApi,  // the room pages' pass-through to the platform: profiles carry a room's drawn lines
  Page,     // HTML pages of the companion site, parsed whole in memory: they are tens of KiB
  MapData,  // map sites: point files, script chunks, basemap tiles and images
  Asset,    // one skin-viewer model or texture
};

constexpr uint64_t answer_cap(AnswerKind kind) {
  constexpr uint64_t MiB = 1ull << 20;
  switch (kind) {
    case AnswerKind::Api: return 4 * MiB;
    case AnswerKind::RoomApi: return 32 * MiB;
    case AnswerKind::Page: return 4 * MiB;
    case AnswerKind::MapData: return 64 * MiB;
    case AnswerKind::Asset: return 128 * MiB;
  }
  return 4 * MiB;
}

}  // namespace vo::net
