#include "src/kestrova/vault.h"

#include "src/base/log.h"
#include "src/kestrova/graveyard.h"
#include "src/kestrova/token_store.h"
#include "src/net/url.h"

namespace vo::kestrova {

std::expected<StoragePayload, std::string> fetch_storage(const PlatformHttp& http, std::string_view token, bool sync) {
  auto res = platform_get(http, sync ? "/api/me/storage?sync=1" : "/api/me/storage", token);
  if (!res) return std::unexpected(res.error());
  if (!res->ok()) return std::unexpected("storage HTTP " + status_text(res->status) + ": " + res->body);
  auto payload = parse_storage_payload(res->body);
  if (!payload) return std::unexpected("storage parse: " + payload.error());
  return std::move(*payload);
}

void emit_storage(const StoragePayload& payload, DinoCache& cache, const StorageEmitter& emit) {
  replace_cached_storage(payload, cache);
  if (emit) emit(write_storage_payload(payload));
}

std::optional<StoragePayload> refresh_storage(Session& session, bool sync, DinoCache& cache,
                                              const StorageEmitter& emit) {
  std::optional<std::string> token = load_platform_token(session.tokens);
  if (!token) return std::nullopt;
  auto payload = fetch_storage(session.http, *token, sync);
  if (!payload) {
    VO_WARN("vaelmor_overlay_lib::auth::kestrova_platform", "kestrova storage: {}", payload.error());
    return std::nullopt;
  }
  emit_storage(*payload, cache, emit);
  return std::move(*payload);
}

bool storage_action_admitted(std::string_view action) {
  return action == "save" || action == "restore" || action == "delete";
}

std::expected<json::Value, std::string> storage_action(const PlatformHttp& http, std::string_view token,
                                                       std::string_view action, std::string_view slot,
                                                       const std::optional<std::string>& mode) {
  if (!storage_action_admitted(action)) return std::unexpected(std::string("unsupported storage action"));
  json::Ordered body = json::Ordered::object();
  body["slot"] = std::string(slot);
  if (mode) body["mode"] = *mode;
  auto res = platform_post_json(http, "/api/me/storage/" + net::encode_path_segment(action), token, body);
  if (!res) return std::unexpected(res.error());
  json::Value value;
  if (auto parsed = json::parse(res->body)) value = std::move(*parsed);
  else value = json::Value{{"raw", res->body}};
  if (!res->ok()) return std::unexpected(answer_failure_text(value, "storage action failed"));
  return value;
}

}  // namespace vo::kestrova
