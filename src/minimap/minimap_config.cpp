#include "src/minimap/minimap_config.h"

#include <cmath>
#include <limits>
#include <string_view>

namespace vo::minimap {

namespace {

const json::Value* member(const json::Value& v, std::string_view group, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto g = v.find(group);
  if (g == v.end() || !g->is_object()) return nullptr;
  auto k = g->find(key);
  return k == g->end() ? nullptr : &*k;
}

bool bool_or(const json::Value& s, std::string_view group, std::string_view key, bool fallback) {
  const json::Value* v = member(s, group, key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

// "Must be not false": true unless the JSON boolean false.
bool not_false(const json::Value& s, std::string_view group, std::string_view key) {
  return bool_or(s, group, key, true);
}
// "Must be true": only the JSON boolean true.
bool is_true(const json::Value& s, std::string_view group, std::string_view key) {
  return bool_or(s, group, key, false);
}

double number_or(const json::Value& s, std::string_view group, std::string_view key, double fallback) {
  const json::Value* v = member(s, group, key);
  return v && v->is_number() ? v->get<double>() : fallback;
}

uint64_t millis_or(const json::Value& s, std::string_view group, std::string_view key, uint64_t fallback) {
  const json::Value* v = member(s, group, key);
  if (!v || !v->is_number()) return fallback;
  if (v->is_number_unsigned()) return v->get<uint64_t>();
  if (v->is_number_integer()) {
    int64_t i = v->get<int64_t>();
    return i < 0 ? 0 : static_cast<uint64_t>(i);
  }
  double d = v->get<double>();
  if (!(d > 0)) return 0;
  if (d >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(d);
}

Corner corner_of(const json::Value& s) {
  const json::Value* v = member(s, "minimap", "corner");
  if (!v || !v->is_string()) return Corner::TopLeft;
  const auto& t = v->get_ref<const std::string&>();
  if (t == "top-right") return Corner::TopRight;
  if (t == "bottom-left") return Corner::BottomLeft;
  if (t == "bottom-right") return Corner::BottomRight;
  return Corner::TopLeft;
}

}  // namespace

bool click_through_setting(const json::Value& settings) {
  return bool_or(settings, "minimap", "click_through", true) && !bool_or(settings, "minimap", "click_to_expand", true);
}

MinimapConfig minimap_config_from(const json::Value& s, const PanelInputs& in) {
  MinimapConfig c;
  c.size_px = number_or(s, "minimap", "size_px", 260);
  c.margin_px = number_or(s, "minimap", "margin_px", 16);
  c.corner = corner_of(s);
  c.visible = bool_or(s, "minimap", "visible", true);
  c.require_game = bool_or(s, "minimap", "require_game", true);
  c.expanded = in.expanded;
  c.click_through = click_through_setting(s) && !in.expanded;
  c.game_rect_ms = millis_or(s, "poll", "game_rect_ms", 1000);
  c.topmost_ms = millis_or(s, "poll", "topmost_ms", 2000);

  const bool platform_panel = in.on_game_server && not_false(s, "kestrova", "dino_enabled");
  const bool vornpilot = is_true(s, "vornpilot", "enabled");
  const bool panel_on = (platform_panel && not_false(s, "kestrova", "show_overlay_panel")) ||
                        (vornpilot && not_false(s, "vornpilot", "show_overlay_panel"));
  const bool quests_on = (platform_panel && is_true(s, "kestrova", "show_quests_panel")) ||
                         (vornpilot && is_true(s, "vornpilot", "show_quests_panel"));
  c.panel_height = panel_on ? (in.panel_has_stamina ? 108 : 92) : 0;
  c.quests_height = quests_on && in.prime_quest_count > 0 ? 18.0 + 14.0 * in.prime_quest_count + 8.0 : 0;
  return c;
}

}  // namespace vo::minimap
