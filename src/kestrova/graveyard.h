#pragma once
// The graveyard of the account: characters that died on the platform's game server wait
// there to be revived into the vault or deleted for good; the platform also keeps their
// history. The answers are passed on as untyped JSON (the vault tab reads them).
#include <expected>
#include <string>
#include <string_view>

#include "src/base/json.h"
#include "src/kestrova/platform_http.h"

namespace vo::kestrova {

// The text of a refused answer: the value's "message" member when it has one, else its
// "error" member; that member's text when it is a string, else `fallback` (a "message" that
// is not a string gives `fallback` even beside a string "error").
std::string answer_failure_text(const json::Value& value, std::string_view fallback);

// GET "/api/me/graveyard" or, with `history`, "/api/me/graveyard/history".
std::expected<json::Value, std::string> fetch_graveyard(const PlatformHttp& http, std::string_view token,
                                                        bool history);

// POST {"graveId"} to "/api/me/graveyard/revive" or ".../delete"; any other action (case
// counts) fails with "unsupported graveyard action" before anything is sent.
std::expected<json::Value, std::string> graveyard_action(const PlatformHttp& http, std::string_view token,
                                                         std::string_view action, std::string_view grave_id);

}  // namespace vo::kestrova
