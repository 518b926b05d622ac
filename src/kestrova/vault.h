#pragma once
// The storage vault of the account: numbered slots where the player parks characters and
// from which they are swapped back, recalled or deleted. Actions are forwarded to the
// platform; their answers are passed on as untyped JSON.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/json.h"
#include "src/kestrova/platform_http.h"

namespace vo::kestrova {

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
