#pragma once
// What a command body answers: its result as JSON text, or an error text that reaches the
// page unchanged as the rejection of its invoke call.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/json.h"

namespace vo::commands {

using Reply = std::expected<std::string, std::string>;
// What a service behind a seam answers when it does nothing but succeed or fail.
using Done = std::expected<void, std::string>;
// A service's result already written as JSON text, or its error text.
using JsonText = std::expected<std::string, std::string>;

// Writes the value; a value the writer refuses (a text that is not UTF-8) answers the
// writer's error text instead.
Reply reply_json(const json::Value& v);
Reply reply_json(const json::Ordered& v);
Reply reply_null();
Reply reply_bool(bool b);
Reply reply_text(std::string_view s);
Reply reply_error(std::string text);
// Null on success, else the error text.
Reply reply_done(const Done& d);

// A service's JSON text answered as it stands.
inline Reply json_text(const JsonText& r) {
  if (!r) return std::unexpected(r.error());
  return *r;
}

// A file path as answered to pages: absolute, normalised, as UTF-8 text (bytes that are not
// valid UTF-8 replaced by U+FFFD).
std::string answered_path(const std::filesystem::path& p);

// The text of a service whose subsystem is not connected yet.
inline constexpr std::string_view kUnavailable = "unavailable";

}  // namespace vo::commands
