/*
 * Gives typed, read-only access to a settings document that may hold anything a user or a patch
 * put there. Values inside a group are found by member(), then checked for their kind by small
 * readers that return the caller's fallback on a mismatch; the named getters add limits where a
 * raw number could do harm. Change listeners are kept here as well and are called on a copy of
 * their list.
 */
#include "src/app/settings_view.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/text.h"
#include "src/app/settings_defaults.h"

namespace vo::app {

// Null means that the document, the group or the key is not there in the expected shape. A stored
// JSON null still gives a pointer, so callers must test the kind. The pointer leads into `doc_`
// and must not outlive it.
const json::Value* SettingsView::member(std::string_view group, std::string_view key) const {
  if (!doc_.is_object()) return nullptr;
  auto g = doc_.find(group);
  if (g == doc_.end() || !g->is_object()) return nullptr;
  auto k = g->find(key);
  return k == g->end() ? nullptr : &*k;
}

// Nothing is converted: a stored 1 or "true" is not a boolean and gives the fallback.
bool SettingsView::flag(std::string_view group, std::string_view key, bool fallback) const {
  const json::Value* v = member(group, key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

// Integers and fractions both pass, with no range check: a stored opacity of 7 comes back as 7.
double SettingsView::number(std::string_view group, std::string_view key, double fallback) const {
  const json::Value* v = member(group, key);
  return v && v->is_number() ? v->get<double>() : fallback;
}

// Out-of-range numbers are pulled to the nearest end instead of giving the fallback: -5 becomes 0
// and 1500.9 becomes 1500.
uint64_t SettingsView::millis(std::string_view group, std::string_view key, uint64_t fallback) const {
  const json::Value* v = member(group, key);
  if (!v || !v->is_number()) return fallback;
  // Tested first because an unsigned value also counts as an integer, and one above the int64_t
  // range would not survive the signed branch.
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer()) {
    int64_t i = v->get<int64_t>();
    return i < 0 ? 0 : static_cast<uint64_t>(i);
  }
  double d = v->get<double>();
  // Written as a negation so that NaN, which fails every comparison, ends here as well.
  if (!(d > 0)) return 0;
  // The bound is 2^64, the first double that does not fit; casting it or more to uint64_t would be
  // undefined.
  if (d >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(d);
}

// No default language is put in here, so callers can tell a missing or non-string value from a
// stored one.
std::optional<std::string> SettingsView::language() const {
  if (!doc_.is_object()) return std::nullopt;
  auto it = doc_.find("language");
  if (it == doc_.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// `number_format` sits at the top level, outside any group, so member() cannot find it.
core::NumberStyle SettingsView::number_style() const {
  if (!doc_.is_object()) return core::NumberStyle::Auto;
  auto format = doc_.find("number_format");
  if (format == doc_.end() || !format->is_string()) return core::NumberStyle::Auto;
  return core::number_style_from_setting(format->get_ref<const std::string&>());
}

// Yields 400 when the value is missing or not a number, and otherwise at least 100: a stored 50 or
// -5 gives 100, while 250.7 gives 250.
std::chrono::milliseconds SettingsView::clipboard_poll() const {
  const std::chrono::milliseconds floor(defaults::kMinClipboardPollMs);
  const json::Value* v = member("poll", "clipboard_ms");
  if (!v || !v->is_number()) return std::chrono::milliseconds(defaults::kClipboardPollMs);
  constexpr int64_t kMax = std::numeric_limits<std::chrono::milliseconds::rep>::max();
  int64_t ms = 0;
  if (v->is_number_unsigned()) {
    uint64_t u = v->get<uint64_t>();
    // Compared as unsigned before the cast, since a value above kMax would otherwise turn negative
    // and end up at the floor.
    ms = u > static_cast<uint64_t>(kMax) ? kMax : static_cast<int64_t>(u);
  } else if (v->is_number_integer()) {
    ms = std::max<int64_t>(0, v->get<int64_t>());
  } else {
    double d = v->get<double>();
    if (!(d > 0)) ms = 0;                                // negative (and NaN) as 0
    else if (d >= 9223372036854775807.0) ms = kMax;     // saturate
    else ms = static_cast<int64_t>(d);                   // fraction cut
  }
  return std::max(std::chrono::milliseconds(ms), floor);
}

// Unlike the clipboard interval this has no floor, so a stored 0 comes back as 0 and the caller
// must cope with it.
uint64_t SettingsView::game_rect_ms() const {
  return millis("poll", "game_rect_ms", static_cast<uint64_t>(defaults::kGameRectMs));
}
uint64_t SettingsView::topmost_ms() const {
  return millis("poll", "topmost_ms", static_cast<uint64_t>(defaults::kTopmostMs));
}

core::MapSource SettingsView::basemap() const {
  const json::Value* v = member("map", "basemap");
  // The fallback is the enum value itself, not the parsed default string; change it together with
  // defaults::kBasemap.
  return v && v->is_string() ? core::parse_map_source(v->get_ref<const std::string&>()) : core::MapSource::Quarlen;
}

// The match is exact: "en-US" is not English here, and neither is a missing language.
bool SettingsView::english() const { return language() == "en"; }

bool SettingsView::trail_enabled() const { return flag("trail", "enabled", defaults::kTrailEnabled); }
// The trail numbers come back as stored, negative ones included.
double SettingsView::trail_break_after_minutes() const {
  return number("trail", "break_after_minutes", defaults::kTrailBreakAfterMinutes);
}
double SettingsView::trail_break_after_metres() const {
  return number("trail", "break_after_metres", defaults::kTrailBreakAfterMetres);
}
double SettingsView::trail_min_node_distance_m() const {
  return number("trail", "min_node_distance_m", defaults::kTrailMinNodeDistanceM);
}

bool SettingsView::minimap_visible() const { return flag("minimap", "visible", defaults::kMinimapVisible); }
bool SettingsView::minimap_require_game() const {
  return flag("minimap", "require_game", defaults::kMinimapRequireGame);
}
bool SettingsView::minimap_click_through() const {
  return flag("minimap", "click_through", defaults::kMinimapClickThrough);
}
bool SettingsView::minimap_click_to_expand() const {
  return flag("minimap", "click_to_expand", defaults::kMinimapClickToExpand);
}
// Any stored string is returned, whether or not it names a corner.
std::string SettingsView::minimap_corner() const { return text("minimap", "corner", defaults::kMinimapCorner); }
double SettingsView::minimap_size_px() const { return number("minimap", "size_px", defaults::kMinimapSizePx); }
double SettingsView::minimap_margin_px() const { return number("minimap", "margin_px", defaults::kMinimapMarginPx); }
double SettingsView::minimap_opacity() const { return number("minimap", "opacity", defaults::kMinimapOpacity); }
double SettingsView::minimap_radius_m() const { return number("minimap", "radius_m", defaults::kMinimapRadiusM); }

bool SettingsView::kestrova_dino_enabled() const {
  return flag("kestrova", "dino_enabled", defaults::kKestrovaDinoEnabled);
}
bool SettingsView::kestrova_use_map_position() const {
  return flag("kestrova", "use_map_position", defaults::kKestrovaUseMapPosition);
}
bool SettingsView::kestrova_show_overlay_panel() const {
  return flag("kestrova", "show_overlay_panel", defaults::kKestrovaShowOverlayPanel);
}
bool SettingsView::kestrova_show_quests_panel() const {
  return flag("kestrova", "show_quests_panel", defaults::kKestrovaShowQuestsPanel);
}
int SettingsView::kestrova_poll_interval_s() const {
  double v = number("kestrova", "poll_interval_s", defaults::kKestrovaPollIntervalS);
  // NaN would pass through clamp(), and casting it to int is undefined.
  if (std::isnan(v)) v = defaults::kKestrovaPollIntervalS;
  // Clamping before the cast keeps it within int: 1 gives 3, 7.9 gives 7 and 500 gives 60.
  return static_cast<int>(std::clamp(v, defaults::kKestrovaMinPollIntervalS, defaults::kKestrovaMaxPollIntervalS));
}

bool SettingsView::vornpilot_enabled() const { return flag("vornpilot", "enabled", defaults::kVornpilotEnabled); }
std::string SettingsView::vornpilot_auth_mode() const {
  return text("vornpilot", "auth_mode", defaults::kVornpilotAuthMode);
}
std::string SettingsView::vornpilot_domain() const { return text("vornpilot", "domain", defaults::kVornpilotDomain); }
// Only the lower end is limited and fractions stay: 2 gives 5, 12.5 stays 12.5, and a very long
// interval is returned as it is.
double SettingsView::vornpilot_poll_interval_s() const {
  double v = number("vornpilot", "poll_interval_s", defaults::kVornpilotPollIntervalS);
  // NaN would slip through max(); it counts as the smallest interval.
  return std::isnan(v) ? defaults::kVornpilotMinPollIntervalS : std::max(v, defaults::kVornpilotMinPollIntervalS);
}
bool SettingsView::vornpilot_use_map_position() const {
  return flag("vornpilot", "use_map_position", defaults::kVornpilotUseMapPosition);
}
bool SettingsView::vornpilot_map_pref_user_set() const {
  return flag("vornpilot", "map_pref_user_set", defaults::kVornpilotMapPrefUserSet);
}
bool SettingsView::vornpilot_show_overlay_panel() const {
  return flag("vornpilot", "show_overlay_panel", defaults::kVornpilotShowOverlayPanel);
}
bool SettingsView::vornpilot_show_quests_panel() const {
  return flag("vornpilot", "show_quests_panel", defaults::kVornpilotShowQuestsPanel);
}

std::string SettingsView::ptt_key() const {
  const json::Value* v = member("voice", "ptt_key");
  if (v && v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    // Trimming serves the test alone. A blank string gives the default key, but " F9 " is returned
    // with its spaces.
    if (!core::trim_white_space(s).empty()) return s;
  }
  return std::string(defaults::kPttKey);
}

bool SettingsView::telemetry_enabled() const { return flag("telemetry", "enabled", true); }

// Entries that are not strings are skipped without a log line, and empty strings are passed on.
// The result is a copy, independent of the document.
std::vector<std::pair<std::string, std::string>> SettingsView::hotkey_bindings() const {
  std::vector<std::pair<std::string, std::string>> out;
  if (!doc_.is_object()) return out;
  auto h = doc_.find("hotkeys");
  if (h == doc_.end() || !h->is_object()) return out;
  for (auto it = h->begin(); it != h->end(); ++it)  // the generic object keeps its keys in byte order
    if (it->is_string()) out.emplace_back(it.key(), it->get<std::string>());
  return out;
}

std::string SettingsView::text(std::string_view group, std::string_view key, std::string_view fallback) const {
  const json::Value* v = member(group, key);
  return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

// Compares optionals, so going from a missing language to a stored one counts as a change, while
// two missing or non-string values are equal.
bool language_changed(const SettingsChange& change) {
  return SettingsView(change.before).language() != SettingsView(change.after).language();
}

void SettingsSubscriptions::subscribe(Listener listener) {
  std::lock_guard lock(mu_);
  listeners_.push_back(std::move(listener));
}

// Listeners run in the order they subscribed, on the calling thread. If one throws, those after it
// are not called.
void SettingsSubscriptions::notify(const SettingsChange& change) const {
  std::vector<Listener> copy;
  {
    std::lock_guard lock(mu_);
    // Copied so that the lock is free during the calls: a listener may then subscribe another one,
    // which first hears of the next change.
    copy = listeners_;
  }
  for (const Listener& l : copy) l(change);
}

}  // namespace vo::app
