/*
 * Polls a site with a sign-in cookie and turns its pages into companion updates and map positions.
 * cookie_session_thread gives run_companion_worker a callback that builds the CookieWorker on the
 * first poll and passes it to cookie_poll from then on. Once a poll has its panel from /me, it
 * looks for a position in the markers API, falls back to the /map page, and emits one update. The
 * CookieWorker carries the cookie, its site and the build baseline from poll to poll.
 */
#include "src/vornpilot/cookie_worker.h"

#include <fmt/format.h>

#include "core/calibration.h"
#include "src/base/log.h"
#include "src/net/status_phrase.h"
#include "src/vornpilot/cookie_site.h"
#include "src/vornpilot/player_page.h"

namespace vo::vornpilot {

namespace {

// The pointer leads into v, so v must outlive it. A missing key and a non-object both give
// nullptr, which is_string_equal accepts, so the two can be chained without a test in between.
const json::Value* member(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

bool is_string_equal(const json::Value* v, std::string_view text) {
  return v != nullptr && v->is_string() && v->get_ref<const std::string&>() == text;
}

bool shows_character(const dino::DinoPanel& p) { return p.growth || p.health || p.hunger || p.thirst; }

}  // namespace

std::expected<std::string, std::string> get_with_cookie(const CompanionHttp& http, std::string_view domain,
                                                        std::string_view path, std::string_view cookie) {
  net::Request request;
  request.url = std::string(trim_trailing_slashes(domain)) + std::string(path);
  request.headers = {{"Cookie", std::string(cookie)}};
  request.max_body_bytes = net::answer_cap(net::AnswerKind::Page);  // the site's pages and its JSON answers
  auto answer = http.send(std::move(request));
  if (!answer) return std::unexpected(answer.error());
  // A status that is not OK becomes an error here, so the callers do not parse an error page as a
  // player page or a map.
  if (!answer->ok()) return std::unexpected(fmt::format("GET {} -> HTTP {}", path, net::status_text(answer->status)));
  return std::move(answer->body);
}

std::optional<std::string> fetch_build_id(const CompanionHttp& http, std::string_view domain) {
  net::Request request;
  request.url = std::string(trim_trailing_slashes(domain)) + "/api/version";
  request.max_body_bytes = net::answer_cap(net::AnswerKind::Api);
  auto answer = http.send(std::move(request));
  if (!answer) return std::nullopt;
  auto value = json::parse(answer->body);
  if (!value) return std::nullopt;
  const json::Value* id = member(*value, "buildId");
  if (id == nullptr || !id->is_string()) return std::nullopt;
  return id->get<std::string>();
}

// Has three outcomes: an error for a failed request, unreadable JSON or a missing markers array;
// an empty optional when the answer is not ok, no marker can be picked or its coordinates are not
// numbers; otherwise the point. cookie_poll can fall back to the map page after the first two.
std::expected<std::optional<WorldPoint>, std::string> fetch_companion_markers(
    const CompanionHttp& http, std::string_view origin, std::string_view slug, std::string_view cookie,
    const std::optional<std::string>& steam_id) {
  auto body = get_with_cookie(http, origin, fmt::format("/api/p/{}/map/markers", slug), cookie);
  if (!body) return std::unexpected(body.error());
  auto value = json::parse(*body);
  if (!value) return std::unexpected(value.error());
  const json::Value* ok = member(*value, "ok");
  if (ok == nullptr || !ok->is_boolean() || !ok->get<bool>()) return std::optional<WorldPoint>{};
  const json::Value* markers = member(*value, "markers");
  if (markers == nullptr || !markers->is_array()) return std::unexpected("no markers array");
  const json::Value* chosen = nullptr;
  auto first = [&](auto&& wanted) {
    for (const auto& m : *markers)
      if (wanted(m)) return &m;
    return static_cast<const json::Value*>(nullptr);
  };
  // The tests run from the most to the least specific: the matching steamId, the label "You", then
  // a marker that stands alone. With two or more markers and no match nothing is chosen, rather
  // than guessing whose position to take.
  if (steam_id) chosen = first([&](const json::Value& m) { return is_string_equal(member(m, "steamId"), *steam_id); });
  if (chosen == nullptr) chosen = first([](const json::Value& m) { return is_string_equal(member(m, "label"), "You"); });
  if (chosen == nullptr && markers->size() == 1) chosen = &(*markers)[0];
  if (chosen == nullptr) return std::optional<WorldPoint>{};
  const json::Value* x = member(*chosen, "x");
  const json::Value* y = member(*chosen, "y");
  if (x == nullptr || y == nullptr || !x->is_number() || !y->is_number()) return std::optional<WorldPoint>{};
  // The axes swap: a marker with x 100 and y 200 gives the point {200, 100}.
  // apply_map_page_position crosses them in the same way.
  return std::optional<WorldPoint>(WorldPoint{y->get<double>(), x->get<double>()});
}

void apply_map_page_position(Companion& c, const dino::PanelMap& map) {
  if (!map.pct_x || !map.pct_y) return;
  const core::RawCalibration& cal = core::default_calibration();
  double px = *map.pct_x / 100 * cal.image_width_px;
  double py = *map.pct_y / 100 * cal.image_height_px;
  // The vertical percentage sets x and the horizontal one sets y. If min_X were -500 and max_X
  // 500, a pct_y of 25 would give (-500 + 0.25 * 1000) * 1000 = -250000 cm; the image size cancels
  // out.
  double x = (cal.min_X + py / cal.image_height_px * (cal.max_X - cal.min_X)) * 1000;
  double y = (cal.min_Y + px / cal.image_width_px * (cal.max_Y - cal.min_Y)) * 1000;
  VO_DEBUG(kTarget, "vornpilot position: {:.2f}%,{:.2f}% -> {:.0f},{:.0f} cm", *map.pct_x, *map.pct_y, x, y);
  if (c.config.apply_position) c.config.apply_position(x, y, 0);
}

CookieWorker start_cookie_worker_state(Companion& c, const CompanionHttp& http, std::string domain, std::string cookie) {
  CookieWorker w;
  // If this request yields no build id, layout_changed stays false for the worker's life, because
  // the baseline is not fetched again.
  w.build_baseline = fetch_build_id(http, domain);
  w.build_checked_at = c.clock.monotonic_seconds();
  // The cookie must be read before it is moved into the worker below, as the domain was for the
  // build id.
  w.steam_id = steam_id_from_cookie(cookie);
  w.start_domain = std::move(domain);
  w.cookie = std::move(cookie);
  return w;
}

PollEnd cookie_poll(Companion& c, CookieWorker& w, const VornpilotSettings& settings, PollState& state,
                    const CompanionHttp& http) {
  if (!settings.enabled) return PollEnd::Stop;
  // The cookie belongs to the site it was given for: another site in the settings ends the
  // worker before anything is sent (a sign-in there starts a worker of its own).
  if (settings.domain != w.start_domain) return PollEnd::Stop;
  const std::string& domain = settings.domain;

  double now = c.clock.monotonic_seconds();
  if (now - w.build_checked_at > kBuildCheckSeconds && !w.layout_changed) {
    // The time is noted before the request, so a failed check also waits a full interval. Once a
    // change is seen the flag stays set and the checks stop.
    w.build_checked_at = now;
    auto current = fetch_build_id(http, domain);
    w.layout_changed = w.build_baseline && current && *w.build_baseline != *current;
  }

  // Captures by reference, so a call sees the flags as they stand at that moment; the final update
  // is built after the live-map state has been noted.
  auto update = [&] {
    dino::DinoUpdate u;
    u.domain = domain;
    u.fetched_at_ms = now_ms(c);
    u.layout_changed = w.layout_changed;
    u.live_map_available = state.live_map;
    return u;
  };

  auto me = get_with_cookie(http, domain, "/me", w.cookie);
  // A page too large to read fails the poll as a failed request does.
  auto panel = me ? parse_companion_player_page(*me, c.config.lookup_species) : std::unexpected(me.error());
  if (!panel) {
    state.failed();
    dino::DinoUpdate u = update();
    u.error = panel.error();
    emit_companion_update(c, std::move(u));
    return PollEnd::Continue;
  }
  // A page that shows growth, health, hunger or thirst counts as signed in without the second
  // test. Reading *me is valid here because a panel exists only if the request succeeded.
  if (!shows_character(*panel) && !page_is_logged_in(*me)) {
    notice_expired(c, state, domain);
    state.failed();
    return PollEnd::Continue;
  }
  translate_panel_quests(c, panel->prime_quests, http);

  bool marker_fed = false;
  if (settings.use_map_position) {
    auto origin = site_origin(domain);
    auto slug = server_slug(domain);
    if (origin && slug) {
      auto marker = fetch_companion_markers(http, *origin, *slug, w.cookie, w.steam_id);
      // A failed marker request does not fail the poll: marker_fed stays false, so the position is
      // sought on the map page instead.
      if (!marker) {
        VO_WARN(kTarget, "vornpilot markers api failed: {}", marker.error());
      } else if (*marker) {
        note_live_map(c, state, true);
        VO_DEBUG(kTarget, "vornpilot markers api: {:.0f},{:.0f} cm", (*marker)->x, (*marker)->y);
        if (c.config.apply_position) c.config.apply_position((*marker)->x, (*marker)->y, 0);
        marker_fed = true;
      }
    }
  }

  std::optional<dino::PanelMap> map;
  bool page_position = settings.use_map_position && !marker_fed;
  // The page is needed if a position is still wanted or the live map is not known to be available;
  // a poll whose marker fed the position skips it while state.live_map is true. A failure here
  // costs the map, not the poll, and the panel is still emitted.
  if (page_position || !state.live_map) {
    auto body = get_with_cookie(http, domain, "/map", w.cookie);
    auto page = body ? parse_companion_map_svg(*body) : std::unexpected(body.error());
    if (!page) {
      VO_WARN(kTarget, "vornpilot /map fetch failed: {}", page.error());
    } else {
      map = std::move(*page);
      note_live_map(c, state, !map->map_disabled);
      if (page_position) apply_map_page_position(c, *map);
    }
  }

  dino::DinoUpdate u = update();
  u.live_map_available = state.live_map;
  u.player = std::move(*panel);
  u.map = std::move(map);
  emit_companion_update(c, std::move(u));
  state.panel_emitted();
  return PollEnd::Continue;
}

void cookie_session_thread(Companion& c, std::string domain, std::string cookie, uint64_t my_generation) {
  std::optional<CookieWorker> worker;
  run_companion_worker(c, my_generation, [&](const VornpilotSettings& s, PollState& state, const CompanionHttp& http) {
    // Built inside the callback because the HTTP client arrives with the poll. Later polls reuse
    // it, which keeps the build baseline and the layout flag.
    if (!worker) worker = start_cookie_worker_state(c, http, domain, cookie);
    return cookie_poll(c, *worker, s, state, http);
  });
}

}  // namespace vo::vornpilot
