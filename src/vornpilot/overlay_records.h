#pragma once
// The two answers of the companion service's overlay API that are read into records: the
// player's character (GET /api/overlay/me) and the service's live map (GET /api/overlay/map).
//
// Every member has a default, so any object reads; only a value of the wrong kind fails, and
// a failure fails the whole answer. Members are met in the ascending byte order of their keys
// (the order the parsed value holds them in), so the failure reported is the one whose key
// comes first that way, a nested record being read whole at its own key's turn. Unknown keys
// are skipped; null is "absent" for an optional member and a wrong kind for a defaulted one.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "src/base/json.h"

namespace vo::vornpilot {

// How wrong-kind failures name the real-number kind.
inline constexpr std::string_view kRealKindName = "f64";

struct OverlayNutrition {
  double carb = 0, protein = 0, lipid = 0;
  bool operator==(const OverlayNutrition&) const = default;
};

struct OverlayPosition {
  std::optional<double> x, y, z, yaw;
  bool operator==(const OverlayPosition&) const = default;
};

struct OverlayQuest {
  std::string name;
  bool done = false;
  bool operator==(const OverlayQuest&) const = default;
};

struct OverlayPrime {
  bool eligible = false;
  bool elder = false;
  std::vector<OverlayQuest> quests;
  bool operator==(const OverlayPrime&) const = default;
};

struct OverlayMe {
  bool has_data = false;
  std::optional<std::string> steam_id, name, server;
  std::optional<bool> online;
  std::optional<std::string> species;
  std::optional<bool> female;
  std::optional<double> growth, health, max_health, hunger, max_hunger, thirst, max_thirst, stamina, max_stamina;
  std::optional<OverlayNutrition> nutrition;
  std::optional<OverlayPosition> position;
  std::optional<OverlayPrime> prime;
  bool operator==(const OverlayMe&) const = default;
};

struct OverlayCalPoint {
  double u = 0, v = 0, world_x = 0, world_y = 0;
  bool operator==(const OverlayCalPoint&) const = default;
};

struct OverlayCalibration {
  OverlayCalPoint a, b;
  bool operator==(const OverlayCalibration&) const = default;
};

struct OverlayPoint {
  double x = 0, y = 0;
  bool operator==(const OverlayPoint&) const = default;
};

struct OverlayPoi {
  std::optional<std::string> id, name, category_id, color, shape;
  std::optional<double> size;  // checked, not used
  std::vector<OverlayPoint> points;
  bool operator==(const OverlayPoi&) const = default;
};

struct OverlayCategory {
  std::optional<std::string> id, name, color;
  bool operator==(const OverlayCategory&) const = default;
};

struct OverlayMap {
  std::optional<bool> live_map_enabled, allowed;
  std::optional<OverlayCalibration> calibration;
  std::vector<OverlayPoi> pois;
  std::vector<OverlayCategory> categories;
  bool operator==(const OverlayMap&) const = default;
};

// The reader's one message on failure ("invalid type: {}, expected {}").
std::expected<OverlayMe, std::string> read_overlay_me(const json::Value& value);
std::expected<OverlayMap, std::string> read_overlay_map(const json::Value& value);

}  // namespace vo::vornpilot
