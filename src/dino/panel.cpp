/*
 * Formats a character's stats for display and converts the panel records to JSON, from the small
 * parts up to the DinoUpdate envelope that write_dino_update turns into text. The converters share
 * no state, and members appear in the order they are assigned, so moving a line changes the
 * output.
 */
#include "src/dino/panel.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace vo::dino {
namespace {

// One decimal, halves away from zero; whole values without decimals, saturating at the
// limits of a signed 64-bit integer.
std::string stat_text(double v) {
  // 12.25 becomes 122.5, rounds to 123 and prints as "12.3".
  double d = std::round(v * 10) / 10;
  // NaN and infinities also leave here, because their difference is NaN and compares unequal to 0,
  // so they do not reach the integer cast.
  if (d - std::trunc(d) != 0) return fmt::format("{:.1f}", d);
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // 2^63 is one above the largest int64_t, so equality must saturate too. -2^63 itself fits, hence
  // the strict test below. A cast outside the range would be undefined.
  if (d >= kLimit) return std::to_string(std::numeric_limits<int64_t>::max());
  if (d < -kLimit) return std::to_string(std::numeric_limits<int64_t>::min());
  return std::to_string(static_cast<int64_t>(d));
}


}  // namespace

// Only the text is rounded: 45.25 and 100 give "45.3 / 100", while current stays 45.25.
DinoStat dino_stat(double current, double max) {
  return DinoStat{stat_text(current) + " / " + stat_text(max), current, max};
}

json::Ordered dino_stat_json(const DinoStat& s) {
  json::Ordered o = json::Ordered::object();
  o["raw"] = s.raw;
  o["current"] = json::or_null(s.current);
  o["max"] = json::or_null(s.max);
  return o;
}

json::Ordered panel_nutrition_json(const PanelNutrition& n) {
  json::Ordered o = json::Ordered::object();
  o["carb"] = n.carb;
  o["protein"] = n.protein;
  o["lipid"] = n.lipid;
  return o;
}

json::Ordered panel_quest_json(const PanelQuest& q) {
  json::Ordered o = json::Ordered::object();
  o["text"] = q.text;
  // An absent translation leaves the key out, whereas or_null keeps a key with null.
  if (q.text_vi) o["textVi"] = *q.text_vi;
  o["completed"] = q.completed;
  return o;
}

json::Ordered panel_map_json(const PanelMap& m) {
  json::Ordered o = json::Ordered::object();
  o["mapDisabled"] = m.map_disabled;
  o["x"] = json::or_null(m.x);
  o["y"] = json::or_null(m.y);
  o["headingDeg"] = json::or_null(m.heading_deg);
  o["viewBox"] = json::or_null(m.view_box);
  o["pctX"] = json::or_null(m.pct_x);
  o["pctY"] = json::or_null(m.pct_y);
  return o;
}

json::Ordered dino_panel_json(const DinoPanel& p) {
  json::Ordered o = json::Ordered::object();
  o["dinoName"] = json::or_null(p.dino_name);
  o["online"] = json::or_null(p.online);
  o["growth"] = json::or_null(p.growth);
  o["growthPct"] = json::or_null(p.growth_pct);
  o["health"] = json::or_null(p.health, dino_stat_json);
  o["hunger"] = json::or_null(p.hunger, dino_stat_json);
  o["thirst"] = json::or_null(p.thirst, dino_stat_json);
  // Without quests the key still appears, holding an empty array.
  json::Ordered quests = json::Ordered::array();
  for (const PanelQuest& q : p.prime_quests) quests.push_back(panel_quest_json(q));
  o["primeQuests"] = std::move(quests);
  // From here on an absent value drops its key, so readers must not expect these members.
  if (p.stamina) o["stamina"] = dino_stat_json(*p.stamina);
  if (p.nutrition) o["nutrition"] = panel_nutrition_json(*p.nutrition);
  if (p.server) o["server"] = *p.server;
  if (p.female) o["female"] = *p.female;
  if (p.weight_kg) o["weightKg"] = *p.weight_kg;
  if (p.bite_force) o["biteForce"] = *p.bite_force;
  if (p.sprint_kmh) o["sprintKmh"] = *p.sprint_kmh;
  return o;
}

json::Ordered dino_update_json(const DinoUpdate& u) {
  json::Ordered o = json::Ordered::object();
  o["domain"] = u.domain;
  o["fetchedAtMs"] = u.fetched_at_ms;
  // The converter passed to or_null handles the record when there is one; otherwise the key holds
  // null.
  o["player"] = json::or_null(u.player, dino_panel_json);
  o["map"] = json::or_null(u.map, panel_map_json);
  o["layoutChanged"] = u.layout_changed;
  o["liveMapAvailable"] = json::or_null(u.live_map_available);
  o["error"] = json::or_null(u.error);
  return o;
}

std::string write_dino_update(const DinoUpdate& u) { return json::write(dino_update_json(u)); }

}  // namespace vo::dino
