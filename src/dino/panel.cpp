#include "src/dino/panel.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace vo::dino {
namespace {

// One decimal, halves away from zero; whole values without decimals, saturating at the
// limits of a signed 64-bit integer.
std::string stat_text(double v) {
  double d = std::round(v * 10) / 10;
  if (d - std::trunc(d) != 0) return fmt::format("{:.1f}", d);
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (d >= kLimit) return std::to_string(std::numeric_limits<int64_t>::max());
  if (d < -kLimit) return std::to_string(std::numeric_limits<int64_t>::min());
  return std::to_string(static_cast<int64_t>(d));
}

template <class T>
json::Ordered opt(const std::optional<T>& v) {
  return v ? json::Ordered(*v) : json::Ordered(nullptr);
}
template <class T, class W>
json::Ordered opt(const std::optional<T>& v, W write) {
  return v ? write(*v) : json::Ordered(nullptr);
}

}  // namespace

DinoStat dino_stat(double current, double max) {
  return DinoStat{stat_text(current) + " / " + stat_text(max), current, max};
}

json::Ordered dino_stat_json(const DinoStat& s) {
  json::Ordered o = json::Ordered::object();
  o["raw"] = s.raw;
  o["current"] = opt(s.current);
  o["max"] = opt(s.max);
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
  if (q.text_vi) o["textVi"] = *q.text_vi;
  o["completed"] = q.completed;
  return o;
}

json::Ordered panel_map_json(const PanelMap& m) {
  json::Ordered o = json::Ordered::object();
  o["mapDisabled"] = m.map_disabled;
  o["x"] = opt(m.x);
  o["y"] = opt(m.y);
  o["headingDeg"] = opt(m.heading_deg);
  o["viewBox"] = m.view_box ? json::Ordered(*m.view_box) : json::Ordered(nullptr);
  o["pctX"] = opt(m.pct_x);
  o["pctY"] = opt(m.pct_y);
  return o;
}

json::Ordered dino_panel_json(const DinoPanel& p) {
  json::Ordered o = json::Ordered::object();
  o["dinoName"] = opt(p.dino_name);
  o["online"] = opt(p.online);
  o["growth"] = opt(p.growth);
  o["growthPct"] = opt(p.growth_pct);
  o["health"] = opt(p.health, dino_stat_json);
  o["hunger"] = opt(p.hunger, dino_stat_json);
  o["thirst"] = opt(p.thirst, dino_stat_json);
  json::Ordered quests = json::Ordered::array();
  for (const PanelQuest& q : p.prime_quests) quests.push_back(panel_quest_json(q));
  o["primeQuests"] = std::move(quests);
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
  o["player"] = opt(u.player, dino_panel_json);
  o["map"] = opt(u.map, panel_map_json);
  o["layoutChanged"] = u.layout_changed;
  o["liveMapAvailable"] = opt(u.live_map_available);
  o["error"] = opt(u.error);
  return o;
}

std::string write_dino_update(const DinoUpdate& u) { return json::write(dino_update_json(u)); }

}  // namespace vo::dino
