#pragma once
// The storage vault of the account: numbered slots where the player parks characters and
// from which they are swapped back, recalled or deleted. Actions are forwarded to the
// platform; their answers are passed on as untyped JSON.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <functional>

#include "src/base/json.h"
#include "src/kestrova/dino_cache.h"
#include "src/kestrova/live_records.h"
#include "src/kestrova/platform_http.h"
#include "src/kestrova/session.h"

namespace vo::kestrova {

// GET "/api/me/storage" (with `sync`, "?sync=1"): the vault, or "storage HTTP {status}: {body}"
// outside 2xx, or "storage parse: {reader's text}".
std::expected<StoragePayload, std::string> fetch_storage(const PlatformHttp& http, std::string_view token, bool sync);

// Announces a fresh copy ("kestrova://storage" with its JSON text); a refused emit is ignored.
using StorageEmitter = std::function<void(const std::string& payload_json)>;

// Replaces the cached copy and announces it.
void emit_storage(const StoragePayload& payload, DinoCache& cache, const StorageEmitter& emit);

// With a stored token: fetches, caches and announces the vault. Nothing without a token (no
// request, no log line); a failed fetch is logged as "kestrova storage: {}" and leaves the
// cached copy as it was.
std::optional<StoragePayload> refresh_storage(Session& session, bool sync, DinoCache& cache,
                                              const StorageEmitter& emit);

// The actions the vault knows. The action becomes a path segment of a request that carries
// the token, so any other text (".", "..", "a/b") is refused before a request is made.
bool storage_action_admitted(std::string_view action);

// POST {"slot"[, "mode"]} to "/api/me/storage/{action}". A 2xx answer is its JSON value, or
// {"raw": body} when it is not JSON; any other status fails with the value's "message" or
// "error" text, else "storage action failed". An action outside "save", "restore" and
// "delete" fails with "unsupported storage action" and sends nothing.
std::expected<json::Value, std::string> storage_action(const PlatformHttp& http, std::string_view token,
                                                       std::string_view action, std::string_view slot,
                                                       const std::optional<std::string>& mode);

}  // namespace vo::kestrova
