#pragma once
// File helpers shared by every writer.
#include <expected>
#include <filesystem>
#include <string>

#include "src/base/json.h"

namespace vo {

// Pretty JSON written to `path` + ".tmp", which then replaces `path` by a rename.
// The parent folder is created first.
std::expected<void, std::string> write_json_atomic(const std::filesystem::path& path, const json::Value& v);
std::expected<void, std::string> write_json_atomic(const std::filesystem::path& path, const json::Ordered& v);
// Same, for text already serialised.
std::expected<void, std::string> write_text_atomic(const std::filesystem::path& path, std::string_view text);

std::expected<std::string, std::string> read_file(const std::filesystem::path& path);

}  // namespace vo
