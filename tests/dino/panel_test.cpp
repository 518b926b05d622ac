/*
 * Pins the exact text produced for dino stats, panels and updates. Whole JSON strings are
 * compared, so key order, number format and the choice between null and a missing key are all part
 * of the contract. Some keys are written even when their value is absent, and others appear only
 * once they are set.
 */
#include "src/dino/panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vo::dino {
namespace {

TEST(DinoStat, DisplayTextRoundsHalvesAwayFromZeroAndKeepsTheInputs) {
  struct Case {
    double current, max;
    const char* raw;
  };
  // The display text has at most one decimal, and a zero decimal is dropped: 99.96 becomes "100".
  // A value that rounds to zero loses its minus sign, and 1e300 is held at the largest 64-bit
  // integer.
  const Case cases[] = {
      {12.34, 100, "12.3 / 100"},  {99.96, 100, "100 / 100"}, {0.05, 1, "0.1 / 1"},
      {2.25, 1, "2.3 / 1"},        {-0.04, 1, "0 / 1"},       {-2.25, 10.5, "-2.3 / 10.5"},
      {1e300, 1, "9223372036854775807 / 1"},
  };
  for (const auto& c : cases) {
    DinoStat s = dino_stat(c.current, c.max);
    EXPECT_EQ(s.raw, c.raw) << c.current;
    EXPECT_EQ(s.current, c.current);
    EXPECT_EQ(s.max, c.max);
  }
}

TEST(DinoPanelWriter, AlwaysWrittenKeysAndLeftOutOnes) {
  DinoPanel only_name;
  only_name.dino_name = "Rex";
  EXPECT_EQ(json::write(dino_panel_json(only_name)),
            R"({"dinoName":"Rex","online":null,"growth":null,"growthPct":null,"health":null,"hunger":null,)"
            R"("thirst":null,"primeQuests":[]})");

  // Sets the optional fields on top of the bare panel. NaN and infinity have no JSON form, so they
  // become null with their key kept. A false value is still written, unlike one that was never
  // set, and a quest without a translation omits textVi.
  DinoPanel full = only_name;
  full.stamina = DinoStat{"x", std::numeric_limits<double>::quiet_NaN(), 2};
  full.nutrition = PanelNutrition{1, 2, 3};
  full.server = "kestrova.gg";
  full.female = false;
  full.weight_kg = std::numeric_limits<double>::infinity();
  full.bite_force = 1;
  full.sprint_kmh = 2.5;
  full.prime_quests = {{"a", std::nullopt, false}, {"b", "vi", true}};
  EXPECT_EQ(json::write(dino_panel_json(full)),
            R"({"dinoName":"Rex","online":null,"growth":null,"growthPct":null,"health":null,"hunger":null,)"
            R"("thirst":null,"primeQuests":[{"text":"a","completed":false},{"text":"b","textVi":"vi","completed":true}],)"
            R"("stamina":{"raw":"x","current":null,"max":2.0},"nutrition":{"carb":1.0,"protein":2.0,"lipid":3.0},)"
            R"("server":"kestrova.gg","female":false,"weightKg":null,"biteForce":1.0,"sprintKmh":2.5})");
}

TEST(DinoUpdateWriter, AllSevenKeysWithoutPanelOrMap) {
  DinoUpdate u;
  u.domain = "https://kestrova.gg";
  u.fetched_at_ms = 5;
  u.error = "boom";
  EXPECT_EQ(write_dino_update(u),
            R"({"domain":"https://kestrova.gg","fetchedAtMs":5,"player":null,"map":null,"layoutChanged":false,)"
            R"("liveMapAvailable":null,"error":"boom"})");
  // Inside a map the unset members are written as null. Searching for the fragment leaves the rest
  // of the update out of this check.
  u.map = PanelMap{.map_disabled = false, .x = 1, .view_box = std::array<double, 4>{0, 0, 10, 20}};
  EXPECT_NE(write_dino_update(u).find(
                R"("map":{"mapDisabled":false,"x":1.0,"y":null,"headingDeg":null,"viewBox":[0.0,0.0,10.0,20.0],)"
                R"("pctX":null,"pctY":null})"),
            std::string::npos);
}

}  // namespace
}  // namespace vo::dino
