#include "src/minimap/minimap_config.h"

#include <string_view>

#include "src/app/settings_defaults.h"
#include "src/app/settings_view.h"

namespace vo::minimap {

namespace {

bool bool_or(const json::Value& s, std::string_view group, std::string_view key, bool fallback) {
  return app::SettingsView(s).flag(group, key, fallback);
}

// "Must be not false": true unless the JSON boolean false.
bool not_false(const json::Value& s, std::string_view group, std::string_view key) {
  return bool_or(s, group, key, true);
}
// "Must be true": only the JSON boolean true.
bool is_true(const json::Value& s, std::string_view group, std::string_view key) {
  return bool_or(s, group, key, false);
}

Corner corner_of(const json::Value& s) {
  const json::Value* v = app::SettingsView(s).member("minimap", "corner");
  if (!v || !v->is_string()) return Corner::TopLeft;
  const auto& t = v->get_ref<const std::string&>();
  if (t == "top-right") return Corner::TopRight;
  if (t == "bottom-left") return Corner::BottomLeft;
  if (t == "bottom-right") return Corner::BottomRight;
  return Corner::TopLeft;
}

}  // namespace

bool click_through_setting(const json::Value& settings) {
  const app::SettingsView view(settings);
  return view.flag("minimap", "click_through", app::defaults::kMinimapClickThrough) &&
         !view.flag("minimap", "click_to_expand", app::defaults::kMinimapClickToExpand);
}

MinimapConfig minimap_config_from(const json::Value& s, const PanelInputs& in) {
  const app::SettingsView view(s);
  MinimapConfig c;
  c.size_px = view.number("minimap", "size_px", app::defaults::kMinimapSizePx);
  c.margin_px = view.number("minimap", "margin_px", app::defaults::kMinimapMarginPx);
  c.corner = corner_of(s);
  c.visible = view.flag("minimap", "visible", app::defaults::kMinimapVisible);
  c.require_game = view.flag("minimap", "require_game", app::defaults::kMinimapRequireGame);
  c.expanded = in.expanded;
  c.click_through = click_through_setting(s) && !in.expanded;
  c.game_rect_ms = view.game_rect_ms();
  c.topmost_ms = view.topmost_ms();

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
