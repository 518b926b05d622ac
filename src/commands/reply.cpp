/*
 * Builds the answers of command bodies: values pass through the JSON writer, fixed words are given
 * as literals, and errors travel as plain text.
 */
#include "src/commands/reply.h"

#include <exception>
#include <system_error>

#include "src/platform/utf8.h"

namespace vo::commands {

namespace {
template <class J>
Reply write_any(const J& v) {
  try {
    // The writer's exception is caught here, so bodies need no try block.
    return json::write(v);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}
}  // namespace

Reply reply_json(const json::Value& v) { return write_any(v); }
Reply reply_json(const json::Ordered& v) { return write_any(v); }
Reply reply_null() { return std::string("null"); }
Reply reply_bool(bool b) { return std::string(b ? "true" : "false"); }
// Quotes and escapes the text, unlike json_text.
Reply reply_text(std::string_view s) { return write_any(json::Value(std::string(s))); }
Reply reply_error(std::string text) { return std::unexpected(std::move(text)); }
Reply reply_done(const Done& d) {
  if (!d) return std::unexpected(d.error());
  return reply_null();
}

std::string answered_path(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(p, ec);
  // If no absolute path can be formed, the given one is still normalised and answered.
  if (ec) abs = p;
  return platform::sanitize_utf8(abs.lexically_normal().string());
}

}  // namespace vo::commands
