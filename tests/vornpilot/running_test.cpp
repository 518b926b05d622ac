#include "src/vornpilot/running.h"

#include <gtest/gtest.h>

#include "src/vornpilot/token_worker.h"
#include "tests/support/app_world.h"
#include "tests/support/module_call.h"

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

// Before start-up the client is there but its companion is not: the commands that need it
// answer "unavailable", the state is the signed-out one, and the asset prefix needs none.
TEST(RunningCompanion, BeforeStartUpTheCommandsThatNeedTheCompanionAnswerUnavailable) {
  test::AppWorld world(test::AppWorldOptions{.application = true});
  auto client = std::make_shared<CompanionClient>();
  commands::Module m = running_module(client);
  auto call = [&](std::string_view name, std::string_view args) {
    return test::call_module_command(m, *world.app, name, args);
  };
  for (auto [name, args] : std::vector<std::pair<std::string_view, std::string_view>>{
           {"vornpilot_logout", "{}"},
           {"vornpilot_login", R"({"domain":"https://x"})"},
           {"vornpilot_set_token", R"({"token":"t"})"},
           {"vornpilot_overlay_map", "{}"},
           {"vornpilot_garage_sell", R"({"id":"42"})"},
       })
    EXPECT_EQ(call(name, args), std::unexpected(std::string("unavailable"))) << name;
  EXPECT_EQ(call("vornpilot_state", "{}"),
            std::string(R"({"loggedIn":false,"authMode":"legacy","tokenPresent":false,"lastUpdate":null})"));
  EXPECT_EQ(call("vornpilot_apply", "{}"), std::string("null"));
  EXPECT_EQ(call("vornpilot_asset_prefix", "{}"), json::write(json::Value(companion_api_base_url() + "/cdn/skinviewer/")));
}

}  // namespace
}  // namespace vo::vornpilot
