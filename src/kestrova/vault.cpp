/*
 * Forwards one vault action to the platform: it checks the action, posts the slot and turns the
 * answer into a JSON value or an error text.
 */
#include "src/kestrova/vault.h"

#include "src/kestrova/graveyard.h"
#include "src/net/url.h"

namespace vo::kestrova {

// The comparison is exact and case-sensitive, so "Save" is refused.
bool storage_action_admitted(std::string_view action) {
  return action == "save" || action == "restore" || action == "delete";
}

std::expected<json::Value, std::string> storage_action(const PlatformHttp& http, std::string_view token,
                                                       std::string_view action, std::string_view slot,
                                                       const std::optional<std::string>& mode) {
  if (!storage_action_admitted(action)) return std::unexpected(std::string("unsupported storage action"));
  json::Ordered body = json::Ordered::object();
  body["slot"] = std::string(slot);
  // Without a mode the key is left out of the body rather than sent as null.
  if (mode) body["mode"] = *mode;
  auto res = platform_post_json(http, "/api/me/storage/" + net::encode_path_segment(action), token, body);
  if (!res) return std::unexpected(res.error());
  // The body is parsed before the status is looked at, because a refusal carries its message in
  // the same JSON.
  json::Value value;
  if (auto parsed = json::parse(res->body)) value = std::move(*parsed);
  else value = json::Value{{"raw", res->body}};
  if (!res->ok()) return std::unexpected(answer_failure_text(value, "storage action failed"));
  return value;
}

}  // namespace vo::kestrova
