#pragma once
// The character panel record of "dino://update": the envelope `DinoUpdate` and its parts, as
// every builder fills them (the platform's live character and the companion service's two
// workers), and their JSON form: keys in declared order, compact; absent or non-finite
// numbers as null; the panel's later members left out when absent.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/base/json.h"

namespace vo::dino {

struct DinoStat {
  std::string raw;  // as displayed: "current / max", or the text as found on a page
  std::optional<double> current;
  std::optional<double> max;
  bool operator==(const DinoStat&) const = default;
};

struct PanelNutrition {
  double carb = 0;
  double protein = 0;
  double lipid = 0;
  bool operator==(const PanelNutrition&) const = default;
};

struct PanelQuest {
  std::string text;
  std::optional<std::string> text_vi;  // left out of the JSON when absent
  bool completed = false;
  bool operator==(const PanelQuest&) const = default;
};

// The player's marker on the companion site's map page.
struct PanelMap {
  bool map_disabled = false;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> heading_deg;
  std::optional<std::array<double, 4>> view_box;  // min x, min y, width, height
  std::optional<double> pct_x;
  std::optional<double> pct_y;
  bool operator==(const PanelMap&) const = default;
};

struct DinoPanel {
  // Always written (null when absent).
  std::optional<std::string> dino_name;
  std::optional<bool> online;
  std::optional<std::string> growth;  // display text, "45%"
  std::optional<double> growth_pct;   // 0 to 100
  std::optional<DinoStat> health;
  std::optional<DinoStat> hunger;
  std::optional<DinoStat> thirst;
  std::vector<PanelQuest> prime_quests;
  // Left out when absent.
  std::optional<DinoStat> stamina;
  std::optional<PanelNutrition> nutrition;
  std::optional<std::string> server;
  std::optional<bool> female;
  std::optional<double> weight_kg;
  std::optional<double> bite_force;
  std::optional<double> sprint_kmh;
  bool operator==(const DinoPanel&) const = default;
};

struct DinoUpdate {
  std::string domain;          // where the data came from
  uint64_t fetched_at_ms = 0;  // when the record was built, ms since 1970
  std::optional<DinoPanel> player;
  std::optional<PanelMap> map;
  bool layout_changed = false;
  std::optional<bool> live_map_available;  // null: the builder does not know
  std::optional<std::string> error;
  bool operator==(const DinoUpdate&) const = default;
};

// A stat of both values unrounded, displayed "current / max" with each rounded to one
// decimal (halves away from zero) and a whole value printed without decimals.
DinoStat dino_stat(double current, double max);

json::Ordered dino_stat_json(const DinoStat& s);
json::Ordered panel_nutrition_json(const PanelNutrition& n);
json::Ordered panel_quest_json(const PanelQuest& q);
json::Ordered panel_map_json(const PanelMap& m);
json::Ordered dino_panel_json(const DinoPanel& p);
json::Ordered dino_update_json(const DinoUpdate& u);
std::string write_dino_update(const DinoUpdate& u);

}  // namespace vo::dino
