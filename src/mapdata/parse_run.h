#pragma once
// The map-data parse run: turns the map sites' files in the cache folder into
// "pois_gateway.json" and "sources.json" in the local data folder, rebuilding both wholly at
// every run. It reads no network, keeps no state between runs and logs nothing: its callers
// (a download run, the start-up upgrade, the sightings top-up) log the outcome.
//
// Runs are serialised by one process-wide lock, because every run writes through the same
// ".tmp" names beside the two documents. A caller that holds the downloads' own lock takes
// it before calling here; nothing here ever takes that lock.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "src/mapdata/documents.h"

namespace vo::mapdata {

struct ParseRunInput {
  // The local data folder; the inputs are read from its "cache" subfolder.
  std::filesystem::path local_data_dir;
  // Base URLs named in the sources manifest.
  MapSites sites;
  // The moment of the run; its local date becomes the manifest's `fetched`.
  int64_t now_unix_millis = 0;
};

// Fails with the first missing or unreadable required input's message (nothing written), or
// with a write's message. "vornmaps-sightings.js" is optional; a missing one gives a
// document without the animal layer. Malformed content is never an error.
std::expected<void, std::string> parse_map_data(const ParseRunInput& input);

// The document alone, from the texts of the four inputs (`sightings` none when its file could
// not be read). Pure; for the run above, the tests and the benchmarks.
json::Value build_document_from_texts(std::string_view map_data, std::string_view ai_zones, std::string_view data_1,
                                      const std::string* sightings);

}  // namespace vo::mapdata
