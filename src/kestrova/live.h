#pragma once
// The live character: fetching it from the platform (full and fast answers), applying each
// good answer (maxima inherited from the previous answer of the same character, the position
// handed to the position pipeline, the character panel built and published, the answer
// cached), and the poll interval the refresh thread keeps.
//
// A failed poll changes nothing: the cached value, the position and the panel stay as they
// were, and nothing is emitted.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/json.h"
#include "src/dino/panel.h"
#include "src/kestrova/dino_cache.h"
#include "src/kestrova/live_records.h"
#include "src/kestrova/platform_http.h"
#include "src/kestrova/session.h"

namespace vo::kestrova {

inline constexpr std::string_view kLiveDinoPath = "/api/me/live-dino";
inline constexpr std::string_view kLiveDinoFastPath = "/api/me/live-dino?fast=1";

// GET `path` with the token. A transport failure is its text unchanged; a status outside
// 2xx "live-dino HTTP {status}: {body}"; a body that is no live record
// "live-dino parse: error decoding response body".
std::expected<LiveDinoPayload, std::string> fetch_live_dino(const PlatformHttp& http, std::string_view token,
                                                            std::string_view path);

// One of the two fetches a poll hands to refresh_live: token in, record out.
using LiveFetch = std::function<std::expected<LiveDinoPayload, std::string>(const std::string& token)>;
LiveFetch fetch_live_dino_full(const PlatformHttp& http);
LiveFetch fetch_live_dino_fast(const PlatformHttp& http);

// What applying a record reaches.
struct LiveSinks {
  std::string base_url;                           // the platform's; the update's domain
  std::function<bool()> use_map_position;         // `kestrova.use_map_position`
  std::function<void(double x, double y, double z)> apply_position;
  std::function<void(dino::DinoUpdate)> emit_update;  // emit_dino_update
  std::function<uint64_t()> now_ms;               // ms since 1970
  DinoCache* cache = nullptr;                     // none: nothing is inherited or cached
};

// The character panel update of one record (pure but for `now_ms`).
dino::DinoUpdate build_dino_panel_from_live(const LiveDinoPayload& live, std::string_view base_url, uint64_t now_ms);

// Fills missing maxima from the cached record of the same character, feeds the position when
// the setting is on and the player is in the game, publishes the panel, then caches the
// record. No two locks are held together.
void apply_live_dino(const LiveSinks& sinks, LiveDinoPayload live);

// One poll: none without a stored token (silently) or when the fetch fails (a warning);
// otherwise the record is applied and returned as fetched.
std::optional<LiveDinoPayload> refresh_live(Session& session, const LiveSinks& sinks, const LiveFetch& fetch);


}  // namespace vo::kestrova
