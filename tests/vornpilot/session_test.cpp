/*
 * Drives the companion's settings, polling worker and signed-in state against a fake service and a
 * clock whose sleeps the tests observe. vornpilot_apply only hands a worker body to the rig's
 * threads and a test runs it later, so the settings and the token can be arranged in between.
 * Tests step in through the clock's on_sleep hook, where they change the service or the settings,
 * or raise worker_generation, which ends a worker within its wait steps.
 */
#include "src/vornpilot/session.h"

#include <gtest/gtest.h>

#include "src/vornpilot/token_worker.h"
#include "tests/vornpilot/vornpilot_support.h"

namespace vo::vornpilot {
namespace {

TEST(CompanionSettings, FallbacksAndThePollIntervalFloor) {
  struct Case {
    const char* group;
    double interval;
    bool token;
  };
  // A number below 5 is raised to 5, while a value of the wrong type is ignored for the default:
  // the string "20" gives 10. The mode has to be exactly "token"; "Token" or 5 does not select it.
  for (auto c : {Case{"{}", 10, false}, Case{R"({"poll_interval_s":2})", 5, false},
                 Case{R"({"poll_interval_s":"20"})", 10, false}, Case{R"({"poll_interval_s":12.5})", 12.5, false},
                 Case{R"({"poll_interval_s":-1})", 5, false}, Case{R"({"auth_mode":"token"})", 10, true},
                 Case{R"({"auth_mode":"Token"})", 10, false}, Case{R"({"auth_mode":5})", 10, false}}) {
    json::Value doc = {{"vornpilot", *json::parse(c.group)}};
    VornpilotSettings s = companion_settings_of(app::SettingsView(doc));
    EXPECT_EQ(s.poll_interval_s, c.interval) << c.group;
    EXPECT_EQ(s.token_mode(), c.token) << c.group;
  }
  const json::Value not_a_group = {{"vornpilot", 3}};
  VornpilotSettings s = companion_settings_of(app::SettingsView(not_a_group));
  EXPECT_EQ(s.auth_mode, "legacy");
  EXPECT_FALSE(s.enabled);
}

TEST(CompanionWorker, BackOffWaits) {
  // The interval doubles with each failure up to a cap: 10 * 2^4 is 160, and 2^5 would make 320,
  // so 300.
  const double waits[] = {10, 20, 40, 80, 160, 300, 300};
  for (uint32_t f = 0; f <= 6; ++f) EXPECT_EQ(poll_wait_seconds(10, f), waits[f]) << f;
  // Even the largest failure count must reach the cap and not overflow on the way.
  EXPECT_EQ(poll_wait_seconds(10, UINT32_MAX), 300);
  // Plain doubling would give 4.5 * 64 = 288, yet the cap is expected, so the wait is not doubling
  // alone.
  EXPECT_EQ(poll_wait_seconds(4.5, 6), 300);
  // 7.3 s is slept as 15 half-second steps.
  CompanionRig rig;
  // 7.3 / 0.5 is 14.6, rounded up so that the wait is not cut short.
  EXPECT_TRUE(wait_while_current(rig.c(), 0, poll_wait_seconds(7.3, 0)));
  EXPECT_EQ(rig.world.clock.sleeps().size(), 15u);
  for (auto d : rig.world.clock.sleeps()) EXPECT_EQ(d, std::chrono::milliseconds(500));
}

TEST(CompanionWorker, AStaleWaitEndsWithinAHalfSecondStep) {
  CompanionRig rig;
  int steps = 0;
  rig.world.clock.on_sleep = [&](auto) {
    if (++steps == 3) rig.c().worker_generation++;
  };
  EXPECT_FALSE(wait_while_current(rig.c(), 0, 300));
  EXPECT_EQ(steps, 3);
}

// A rig ready for the token worker: companion enabled, token mode set and a token with its Steam
// id stored, all before vornpilot_apply is called.
struct WorkerRig : CompanionRig {
  WorkerRig() {
    patch({{"vornpilot", {{"enabled", true}, {"auth_mode", "token"}, {"use_map_position", true}}}, {"language", "en"}});
    EXPECT_TRUE(store.save_vornpilot_token({"tok-1", "7656"}));
  }
  // Runs the worker started by vornpilot_apply; `on_poll(i)` acts before the (i+1)-th poll's wait ends.
  std::vector<double> run_polls(int polls, std::function<void(int)> between = {}) {
    vornpilot_apply(c());
    EXPECT_EQ(threads.size(), 1u);
    std::vector<double> waits;
    int poll = 0;
    double waited = 0;
    // A poll shows only as a higher request count at the next sleep, and that sleep already
    // belongs to the following wait. After a 20 s wait the hook stands at 20.5 s, records 20 and
    // starts again from 0.5. The first poll has no wait before it and records none.
    world.clock.on_sleep = [&](std::chrono::milliseconds d) {
      waited += d.count() / 1000.0;
      size_t answered = service.count("/api/overlay/me");
      if (static_cast<int>(answered) > poll) {  // a new poll went out: the previous wait is complete
        if (poll > 0) waits.push_back(waited - d.count() / 1000.0);
        waited = d.count() / 1000.0;
        poll = static_cast<int>(answered);
        if (between) between(poll);
        // One poll more than asked is let out, since the last wait is known to be complete only
        // when the next poll is seen.
        if (poll > polls) c().worker_generation++;
      }
    };
    run_threads();
    // The hook refers to locals of this call, so it has to go before they do.
    world.clock.on_sleep = nullptr;
    return waits;
  }
  std::vector<std::string> updates_sent() { return payloads("dino://update"); }
};

TEST(CompanionWorker, RefusalsBackOffOnceNoticedAndKeepTheToken) {
  WorkerRig rig;
  rig.service.set_refusing(true);
  auto waits = rig.run_polls(7);
  // The first refusal already counts as a failure, so the waits start at 20 and not at the
  // interval of 10.
  EXPECT_EQ(waits, (std::vector<double>{20, 40, 80, 160, 300, 300, 300}));
  EXPECT_EQ(rig.payloads("dino://auth-expired"), std::vector<std::string>{json::write(json::Value(rig.service.base_url()))});
  EXPECT_TRUE(rig.updates_sent().empty());
  EXPECT_TRUE(rig.store.load_vornpilot_token());  // an expired token is kept
}

TEST(CompanionWorker, ACharacterIsEmittedAndItsPositionFedSwapped) {
  WorkerRig rig;
  rig.service.set_me(R"({"hasData":true,"online":true,"species":"Carno","growth":0.25,"health":900,"maxHealth":1000,
    "position":{"x":1000,"y":2000},"prime":{"quests":[{"name":"Visit 3 Patrol zones","done":false}]}})");
  rig.run_polls(1);
  auto sent = rig.updates_sent();
  // A second poll goes out before the worker ends, so there may be more than one update.
  ASSERT_GE(sent.size(), 1u);
  auto u = *json::parse(sent[0]);
  EXPECT_EQ(u["domain"], rig.service.base_url());
  EXPECT_EQ(u["player"]["growth"], "25%");
  EXPECT_EQ(u["player"]["health"]["raw"], "900 / 1000");
  EXPECT_EQ(u["liveMapAvailable"], true);
  EXPECT_FALSE(u["player"]["primeQuests"][0].contains("textVi"));  // language "en"
  ASSERT_FALSE(rig.positions.empty());
  // The service sent x 1000 and y 2000; they are fed the other way round, followed by 0.
  EXPECT_EQ(rig.positions[0], (std::array<double, 3>{2000, 1000, 0}));
}

TEST(CompanionWorker, NotFoundGivesAnEmptyPanelAndResetsTheFailures) {
  WorkerRig rig;
  rig.service.set_refusing(true);
  auto waits = rig.run_polls(4, [&](int poll) {
    if (poll == 2) {
      rig.service.set_refusing(false);
      rig.service.script("GET", "/api/overlay/me", test::Reply::text(404, "none"));
    }
    if (poll == 3) {
      rig.service.clear_script("GET", "/api/overlay/me");
      rig.service.set_refusing(true);
    }
  });
  // Two refusals (20, 40), then NotFound resets the count (10), then a refusal again (20).
  EXPECT_EQ(waits, (std::vector<double>{20, 40, 10, 20}));
  auto sent = rig.updates_sent();
  // Refused polls send no update, so the only one comes from the NotFound.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].find(R"("player":{"dinoName":null,"online":null,"growth":null,"growthPct":null,"health":null,"hunger":null,"thirst":null,"primeQuests":[]})"),
            sent[0].find(R"("player")"));
  // Refused again after the NotFound: the notice goes out again.
  EXPECT_EQ(rig.payloads("dino://auth-expired").size(), 2u);
}

TEST(CompanionWorker, ANewApplyEndsTheRunningWorker) {
  WorkerRig rig;
  vornpilot_apply(rig.c());
  // Taken out of the rig so that a worker started by the later apply would show up in threads.
  auto first = std::move(rig.threads.front().second);
  rig.threads.clear();
  int steps = 0;
  rig.world.clock.on_sleep = [&](auto) {
    if (++steps == 2) {
      rig.patch({{"vornpilot", {{"enabled", false}}}});
      vornpilot_apply(rig.c());  // disabled: starts nothing, ends the first
    }
  };
  first();  // returns: the worker ended within its wait steps
  EXPECT_LE(steps, 3);
  EXPECT_TRUE(rig.threads.empty());
  // The last update stays stored.
  EXPECT_TRUE(dino::last_dino_update(rig.updates));
}

TEST(CompanionWorker, LeavingTheTokenModeEndsTheWorkerSilently) {
  WorkerRig rig;
  rig.patch({{"vornpilot", {{"auth_mode", "legacy"}}}});
  vornpilot_apply(rig.c());  // the cookie mode without a domain: nothing starts
  EXPECT_TRUE(rig.threads.empty());
  rig.patch({{"vornpilot", {{"auth_mode", "token"}}}});
  vornpilot_apply(rig.c());
  rig.patch({{"vornpilot", {{"auth_mode", "legacy"}}}});
  // The mode changed with no new apply, so the worker has to notice it from the settings, before
  // its first request.
  rig.run_threads();
  EXPECT_EQ(rig.service.count("/api/overlay/me"), 0u);
  EXPECT_TRUE(rig.updates_sent().empty());
}

TEST(CompanionSession, StateAndLogout) {
  CompanionRig rig;
  EXPECT_EQ(vornpilot_state(rig.c()), R"({"loggedIn":false,"authMode":"legacy","tokenPresent":false,"lastUpdate":null})");
  ASSERT_TRUE(rig.store.save_vornpilot_token({"tok-1", ""}));
  ASSERT_TRUE(rig.store.store_cookie("https://site.example", "c=1"));
  // A stored token alone is not a sign-in; here the state changes only once the companion is
  // enabled in the token mode.
  EXPECT_EQ(vornpilot_state(rig.c()), R"({"loggedIn":false,"authMode":"legacy","tokenPresent":true,"lastUpdate":null})");
  rig.patch({{"vornpilot", {{"enabled", true}, {"auth_mode", "token"}}}});
  auto quests = [&] { return dino::panel_layout(rig.updates).prime_quest_count; };
  dino::DinoPanel panel;
  panel.prime_quests = {{"a", std::nullopt, false}, {"b", std::nullopt, true}};
  dino::emit_dino_update(rig.shell(), dino::DinoUpdate{.domain = "d", .player = panel}, rig.updates);
  EXPECT_EQ(quests(), 2u);
  auto state = *json::parse(vornpilot_state(rig.c()));
  EXPECT_EQ(state["loggedIn"], true);
  EXPECT_EQ(state["lastUpdate"]["domain"], "d");
  // Sign-out removes the token only; the cookie of the other mode stays.
  ASSERT_TRUE(vornpilot_logout(rig.c()));
  EXPECT_FALSE(rig.store.load_vornpilot_token());
  EXPECT_TRUE(rig.store.get_saved_cookie("https://site.example"));
  EXPECT_FALSE(dino::last_dino_update(rig.updates));
  EXPECT_EQ(quests(), 0u);  // the minimap's quests panel goes with the sign-out
  EXPECT_EQ(rig.settings()["vornpilot"]["enabled"], false);
}

TEST(CompanionSession, TheLiveMapSwitch) {
  CompanionRig rig;
  rig.patch({{"vornpilot", {{"map_pref_user_set", true}, {"use_map_position", false}}}});
  set_live_map_available(rig.c(), true);  // the user's choice stands
  EXPECT_EQ(rig.settings()["vornpilot"]["use_map_position"], false);
  rig.patch({{"vornpilot", {{"use_map_position", true}}}});
  set_live_map_available(rig.c(), false);  // an unavailable map always switches it off
  EXPECT_EQ(rig.settings()["vornpilot"]["use_map_position"], false);
}

TEST(TokenPanel, GrowthAndStats) {
  struct Case {
    double growth;
    double pct;
    const char* text;
  };
  // The values up to 1.5 are taken as fractions, so 1.5 is 150 percent, while 1.6 is already 1.6
  // percent. The text is rounded to a whole number, but growth_pct keeps its decimals.
  for (auto c : {Case{0.25, 25, "25%"}, Case{1.5, 150, "150%"}, Case{62.5, 62.5, "63%"}, Case{1.6, 1.6, "2%"}}) {
    OverlayMe me;
    me.growth = c.growth;
    auto p = panel_from_overlay_me(me, CompanionConfig{});
    EXPECT_EQ(p.growth_pct, c.pct);
    EXPECT_EQ(p.growth, c.text);
  }
  OverlayMe me;
  me.health = 900;
  me.species = "Carno";
  CompanionConfig config;
  config.lookup_species = [](std::string_view) { return SpeciesFigures{500, 1000, 40}; };
  auto p = panel_from_overlay_me(me, config);
  // A current value without its maximum makes no stat.
  EXPECT_FALSE(p.health);
  EXPECT_EQ(p.weight_kg, 500);
}

}  // namespace
}  // namespace vo::vornpilot
