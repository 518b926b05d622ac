#pragma once
// The minimap's settings as one snapshot, read afresh each time they are needed.
#include <cstdint>

#include "src/base/json.h"

namespace vo::minimap {

enum class Corner { TopLeft, TopRight, BottomLeft, BottomRight };

struct MinimapConfig {
  double size_px = 260;     // logical pixels
  double margin_px = 16;    // logical pixels
  Corner corner = Corner::TopLeft;
  bool visible = true;
  bool require_game = true;
  // Only while click-to-expand is off (it is on by default) and the minimap is not expanded.
  bool click_through = false;
  bool expanded = false;
  uint64_t game_rect_ms = 1000;
  uint64_t topmost_ms = 2000;
  double panel_height = 0;    // the character panel under the map circle: 0, 92 or 108
  double quests_height = 0;   // the quest panel: 0 or 18 + 14 n + 8

  // The window's logical height: the map square and both panels.
  double total_height() const { return size_px + panel_height + quests_height; }
  bool operator==(const MinimapConfig&) const = default;
};

// What the config needs beside the settings document.
struct PanelInputs {
  bool on_game_server = false;       // the platform's answer for the signed-in user
  bool expanded = false;             // the expanded flag at the time of reading
  bool panel_has_stamina = false;    // the last character panel had a stamina value
  uint32_t prime_quest_count = 0;    // prime quests of the last character panel
};

// Reads the config from a settings document: a boolean counts only as a JSON boolean, a
// number only as a JSON number; anything else takes the default. Intervals become whole
// milliseconds (negative values 0, values beyond 64 bits the largest).
MinimapConfig minimap_config_from(const json::Value& settings, const PanelInputs& inputs);

// `minimap.click_through` and not `minimap.click_to_expand`, with their defaults (true, true).
bool click_through_setting(const json::Value& settings);

}  // namespace vo::minimap
