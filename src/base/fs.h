#pragma once
// File helpers shared by every writer.
#include <expected>
#include <filesystem>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "src/base/json.h"

namespace vo {

// Pretty JSON written to `path` + ".tmp", which then replaces `path` by a rename.
// The parent folder is created first. When `path` is a symbolic link to a regular file, that
// file is the one written, atomically beside it, and the link stays; a link to anything else
// (nothing, a device, a FIFO) is replaced by the file.
std::expected<void, std::string> write_json_atomic(const std::filesystem::path& path, const json::Value& v);
std::expected<void, std::string> write_json_atomic(const std::filesystem::path& path, const json::Ordered& v);
// Same, for text already serialised.
std::expected<void, std::string> write_text_atomic(const std::filesystem::path& path, std::string_view text);

// A secret file (tokens, cookie jars): the bytes go to a fresh 0600 file of a unique name
// beside `file` (two writers may save at once), which is then renamed over it. A reader sees
// the old file or the new one, never a part-written one; a failed write leaves the old file
// as it was and nothing beside it. The parent folder must exist. Error texts are the
// operating system's.
std::expected<void, std::string> replace_private_file(const std::filesystem::path& file,
                                                      std::span<const uint8_t> bytes);

std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

// The largest stored file the program reads by default (waypoints and the like).
inline constexpr size_t kMaxStoredFileBytes = size_t{16} << 20;

struct StoredReadError {
  bool missing = false;  // no such file: the caller starts from its defaults silently
  std::string message;   // "cannot read {path}: {reason}"
};

// Reads a file the program stored itself (settings, bindings, waypoints). It is opened
// without blocking and read only when it is a regular file of at most `max_bytes`, so a FIFO,
// a device or a runaway file in its place is "cannot read" instead of a hang or a flood.
std::expected<std::string, StoredReadError> read_stored_file(const std::filesystem::path& path,
                                                             size_t max_bytes = kMaxStoredFileBytes);

// Keeps a copy of a damaged stored file beside it as "{name}.bad-{stamp}" ("-2", "-3", ... when
// that name is taken), unless an earlier "{name}.bad-..." copy already holds the same bytes.
// The file itself is left in place. Returns the new copy, or none when an earlier one holds it.
std::expected<std::optional<std::filesystem::path>, std::string> keep_damaged_copy(const std::filesystem::path& file,
                                                                                   std::string_view stamp);

}  // namespace vo
