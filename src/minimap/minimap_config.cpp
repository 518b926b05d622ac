/*
 * Builds one MinimapConfig from the settings document and the caller's live inputs. SettingsView
 * supplies the settings; what no setting holds, such as the expanded flag or the quest count,
 * comes from PanelInputs.
 */
#include "src/minimap/minimap_config.h"

#include <string_view>

#include "src/app/settings_view.h"

namespace vo::minimap {

namespace {

// Matching is exact and case-sensitive; any other text, "top-left" included, gives TopLeft.
Corner corner_of(const std::string& text) {
  if (text == "top-right") return Corner::TopRight;
  if (text == "bottom-left") return Corner::BottomLeft;
  if (text == "bottom-right") return Corner::BottomRight;
  return Corner::TopLeft;
}

}  // namespace

bool click_through_setting(const json::Value& settings) {
  const app::SettingsView view(settings);
  return view.minimap_click_through() && !view.minimap_click_to_expand();
}

MinimapConfig minimap_config_from(const json::Value& s, const PanelInputs& in) {
  const app::SettingsView view(s);
  MinimapConfig c;
  c.size_px = view.minimap_size_px();
  c.margin_px = view.minimap_margin_px();
  c.corner = corner_of(view.minimap_corner());
  c.visible = view.minimap_visible();
  c.require_game = view.minimap_require_game();
  c.expanded = in.expanded;
  // Expanding overrides the setting: an expanded minimap takes clicks whatever
  // click_through_setting answers.
  c.click_through = click_through_setting(s) && !in.expanded;
  c.game_rect_ms = view.game_rect_ms();
  c.topmost_ms = view.topmost_ms();

  const bool platform_panel = in.on_game_server && view.kestrova_dino_enabled();
  const bool vornpilot = view.vornpilot_enabled();
  const bool panel_on = (platform_panel && view.kestrova_show_overlay_panel()) ||
                        (vornpilot && view.vornpilot_show_overlay_panel());
  const bool quests_on = (platform_panel && view.kestrova_show_quests_panel()) ||
                         (vornpilot && view.vornpilot_show_quests_panel());
  c.panel_height = panel_on ? (in.panel_has_stamina ? 108 : 92) : 0;
  // Three quests give 18 + 14 * 3 + 8 = 68; with none the panel takes no height even when switched
  // on.
  c.quests_height = quests_on && in.prime_quest_count > 0 ? 18.0 + 14.0 * in.prime_quest_count + 8.0 : 0;
  return c;
}

}  // namespace vo::minimap
