#pragma once
// The cookie mode: the server site's pages read with the site's sign-in cookie. The worker
// polls "/me" (the character), the live map's markers or the "/map" page (the position),
// and "/api/version" every 600 s to notice a new site layout. It ends as soon as the
// settings name another site, so the cookie never goes anywhere but where it was given.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "src/dino/panel.h"
#include "src/vornpilot/companion.h"
#include "src/vornpilot/session.h"

namespace vo::vornpilot {

inline constexpr double kBuildCheckSeconds = 600;

// GET domain (its trailing "/" removed) + path with the Cookie header: the body, or the
// transport's text (also for an answer past the page cap), or
// "GET {path} -> HTTP {code} {phrase}".
std::expected<std::string, std::string> get_with_cookie(const CompanionHttp& http, std::string_view domain,
                                                        std::string_view path, std::string_view cookie);
// The site's `buildId` from "/api/version" (no cookie, any status), or none.
std::optional<std::string> fetch_build_id(const CompanionHttp& http, std::string_view domain);

struct WorldPoint {
  double x = 0, y = 0;
  bool operator==(const WorldPoint&) const = default;
};
// The player's marker on the server's live map, in world units (the service's x is the
// world y): by Steam id, else the one labelled "You", else the only one.
std::expected<std::optional<WorldPoint>, std::string> fetch_companion_markers(
    const CompanionHttp& http, std::string_view origin, std::string_view slug, std::string_view cookie,
    const std::optional<std::string>& steam_id);

// The map page's marker as a world position on the default imagery, fed to the pipeline.
void apply_map_page_position(Companion& c, const dino::PanelMap& map);

struct CookieWorker {
  std::string start_domain;  // as the settings held it when the worker started
  std::string cookie;
  std::optional<std::string> build_baseline;
  double build_checked_at = 0;
  bool layout_changed = false;
  std::optional<std::string> steam_id;
};

// The worker's state before its first poll: the build baseline and the Steam id.
CookieWorker start_cookie_worker_state(Companion& c, const CompanionHttp& http, std::string domain, std::string cookie);
PollEnd cookie_poll(Companion& c, CookieWorker& w, const VornpilotSettings& settings, PollState& state,
                    const CompanionHttp& http);
void cookie_session_thread(Companion& c, std::string domain, std::string cookie, uint64_t my_generation);

}  // namespace vo::vornpilot
