#pragma once
// Named usage counters. They live in memory only: nothing reads, saves or sends them.
// Each counter is an independent 32-bit atomic that wraps around; a bump takes no lock and
// allocates nothing, so it may be called from any thread, also from hot paths.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vo::telemetry {

inline constexpr size_t kFeatureSlotCount = 18;

// Slot names in slot order.
inline constexpr std::array<std::string_view, kFeatureSlotCount> kFeatureSlotNames = {
    "fullmap_open",   "minimap_toggle", "waypoint_add",     "waypoint_delete", "trail_view",
    "layer_toggle",   "basemap_change", "vornpilot_login",  "vornpilot_garage", "dino_tab_open",
    "guide_open",     "settings_open",  "hotkey_used",      "quests_open",     "coord_resolve",
    "data_fetch",     "donate_open",    "language_switch",
};

// The slot whose name equals `name` byte for byte, or none.
std::optional<size_t> feature_slot(std::string_view name);

class FeatureCounters {
 public:
  FeatureCounters() = default;
  FeatureCounters(const FeatureCounters&) = delete;
  FeatureCounters& operator=(const FeatureCounters&) = delete;

  // Adds one to the named counter; returns false (and changes nothing) for an unknown name.
  bool bump(std::string_view name);
  uint32_t value(size_t slot) const;
  // The value of a named counter; none for an unknown name.
  std::optional<uint32_t> value(std::string_view name) const;
  // Test hook: sets a counter directly (to check wrapping).
  void set_for_test(size_t slot, uint32_t v);

 private:
  std::array<std::atomic<uint32_t>, kFeatureSlotCount> counts_{};
};

// Increases the named counter; an unknown name is logged at Debug level and changes nothing.
void bump_feature_counter(FeatureCounters& counters, std::string_view name);

}  // namespace vo::telemetry
