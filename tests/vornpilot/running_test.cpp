#include "src/vornpilot/running.h"

#include <gtest/gtest.h>

#include "src/vornpilot/token_worker.h"
#include "tests/support/app_world.h"

namespace vo::vornpilot {
namespace {

// The running program's companion takes the panel's species figures from the catalogue, for
// a plain name and for the game's class path alike; a species it does not list gives none.
TEST(RunningCompanion, PanelFiguresComeFromTheSpeciesCatalogue) {
  test::AppWorld world(test::AppWorldOptions{.application = true});
  CompanionClient client;
  client.local_data_dir = world.dir.path() / "local";
  CompanionConfig config = running_companion_config(client, *world.app);
  struct Case {
    const char* species;
    std::optional<SpeciesFigures> figures;
  };
  const Case cases[] = {
      {"Carnotaurus", SpeciesFigures{1800, 150, 49.5}},
      {"/Game/Dinos/Carno/BP_Carnotaurus_C", SpeciesFigures{1800, 150, 49.5}},
      {"Allosaurus", SpeciesFigures{3700, 175, 39.8}},
      {"Nothingsaurus", std::nullopt},
  };
  for (const Case& c : cases) {
    OverlayMe me;
    me.species = c.species;
    dino::DinoPanel p = panel_from_overlay_me(me, config);
    if (c.figures) {
      EXPECT_EQ(p.weight_kg, (*c.figures)[0]) << c.species;
      EXPECT_EQ(p.bite_force, (*c.figures)[1]) << c.species;
      EXPECT_EQ(p.sprint_kmh, (*c.figures)[2]) << c.species;
    } else {
      EXPECT_FALSE(p.weight_kg) << c.species;
      EXPECT_FALSE(p.sprint_kmh) << c.species;
    }
  }
}

}  // namespace
}  // namespace vo::vornpilot
