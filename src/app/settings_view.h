#pragma once
// Typed reading of the settings document: one getter per value that code reads, each with
// its default from settings_defaults.h. A boolean counts only as a JSON boolean, a number
// only as a JSON number, a text only as a JSON text; anything else takes the default.
//
// And the settings-change subscription: parts that follow a setting (the tray follows the
// language) subscribe to the state's `settings_changed` instead of being called by the patch.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/calibration.h"
#include "core/coords.h"
#include "src/base/json.h"

namespace vo::app {

class SettingsView {
 public:
  // `doc` must outlive the view (read it under the settings lock, or from a copy).
  explicit SettingsView(const json::Value& doc) : doc_(doc) {}

  // `group.key` when present (nullptr otherwise).
  const json::Value* member(std::string_view group, std::string_view key) const;
  bool flag(std::string_view group, std::string_view key, bool fallback) const;
  double number(std::string_view group, std::string_view key, double fallback) const;
  // Whole milliseconds: negative values 0, values beyond 64 bits the largest.
  uint64_t millis(std::string_view group, std::string_view key, uint64_t fallback) const;
  std::string text(std::string_view group, std::string_view key, std::string_view fallback) const;

  // `language` as text, or none when it is not a JSON text.
  std::optional<std::string> language() const;
  // `number_format` "us" or "eu" exactly, else Auto.
  core::NumberStyle number_style() const;
  // `poll.clipboard_ms` cut to whole milliseconds (negatives 0, saturating), at least 100.
  std::chrono::milliseconds clipboard_poll() const;
  uint64_t game_rect_ms() const;
  uint64_t topmost_ms() const;
  // `map.basemap` (a missing or non-text value is Quarlen).
  core::MapSource basemap() const;
  // `language` is exactly "en" (anything else reads Spanish).
  bool english() const;

  // trail
  bool trail_enabled() const;
  double trail_break_after_minutes() const;
  double trail_break_after_metres() const;
  double trail_min_node_distance_m() const;

  // minimap
  bool minimap_visible() const;
  bool minimap_require_game() const;
  bool minimap_click_through() const;
  bool minimap_click_to_expand() const;
  // The stored text as it stands ("top-left" when missing or not a text).
  std::string minimap_corner() const;
  double minimap_size_px() const;
  double minimap_margin_px() const;
  double minimap_opacity() const;
  double minimap_radius_m() const;

  // kestrova: the flags that are on unless the JSON boolean false, and the one that is on only
  // as the JSON boolean true.
  bool kestrova_dino_enabled() const;
  bool kestrova_use_map_position() const;
  bool kestrova_show_overlay_panel() const;
  bool kestrova_show_quests_panel() const;
  // `kestrova.poll_interval_s`: any JSON number, else 3; kept within [3, 60] and cut to
  // whole seconds.
  int kestrova_poll_interval_s() const;

  // vornpilot: each flag only as the JSON boolean true, but `show_overlay_panel`, which is
  // on unless the JSON boolean false.
  bool vornpilot_enabled() const;
  std::string vornpilot_auth_mode() const;
  std::string vornpilot_domain() const;
  // Any JSON number, else 10; at least 5 (NaN counts as 5).
  double vornpilot_poll_interval_s() const;
  bool vornpilot_use_map_position() const;
  bool vornpilot_map_pref_user_set() const;
  bool vornpilot_show_overlay_panel() const;
  bool vornpilot_show_quests_panel() const;

  // `voice.ptt_key` when it is a text with a non-blank character (as stored, untrimmed),
  // else "F8".
  std::string ptt_key() const;

  // `telemetry.enabled` when it is a JSON boolean, else true: a stored value of another kind
  // turns recording on (the default document holds false).
  bool telemetry_enabled() const;

  // The `hotkeys` bindings that are texts, as (action, spec) in the object's key order
  // (byte order); none when `hotkeys` is not an object.
  std::vector<std::pair<std::string, std::string>> hotkey_bindings() const;

 private:
  const json::Value& doc_;
};

// One accepted patch: the document before and after it.
struct SettingsChange {
  const json::Value& before;
  const json::Value& after;
};

// Whether the language text changed (two values that are not text count as equal).
bool language_changed(const SettingsChange& change);

class SettingsSubscriptions {
 public:
  using Listener = std::function<void(const SettingsChange& change)>;
  void subscribe(Listener listener);
  // Calls every listener in subscription order. Called with no lock of the state held.
  void notify(const SettingsChange& change) const;

 private:
  mutable std::mutex mu_;
  std::vector<Listener> listeners_;
};

}  // namespace vo::app
