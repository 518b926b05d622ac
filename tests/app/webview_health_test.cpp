#include "src/app/webview_health.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>

#include "tests/app/life_support.h"

namespace vo::app {
namespace {

struct WebviewFixture {
  test::ManualClock clock;
  test::FakeShell shell;
  WebviewHealth health{clock};
  WebviewFixture() {
    (void)shell.create_window(test::visible_window("main"));
    (void)shell.create_window(test::visible_window("minimap"));
    health.registry.register_window("main", *health.native_handle(shell, "main"));
    health.registry.register_window("minimap", *health.native_handle(shell, "minimap"));
  }
  int count(const std::string& op) {
    auto ops = shell.operations();
    return static_cast<int>(std::count(ops.begin(), ops.end(), op));
  }
};

TEST(Generations, StartAtZeroAndCountBumps) {
  VisibilityGenerations g;
  EXPECT_EQ(g.current("main"), 0u);
  EXPECT_EQ(g.bump("main"), 1u);
  EXPECT_EQ(g.bump("main"), 2u);
  EXPECT_EQ(g.current("main"), 2u);
  EXPECT_EQ(g.current("minimap"), 0u);
}

TEST(Registry, RegisterReplaceUnregister) {
  WindowRegistry r;
  EXPECT_FALSE(r.lookup("main"));
  r.register_window("main", 1);
  r.register_window("main", 2);
  EXPECT_EQ(r.lookup("main"), 2u);
  r.unregister_window("main");
  r.unregister_window("main");  // absent: no error
  EXPECT_FALSE(r.lookup("main"));
}

TEST(Registry, HandlesOnlyForWindowsTheShellHas) {
  WebviewFixture f;
  auto a = f.health.native_handle(f.shell, "main");
  auto b = f.health.native_handle(f.shell, "main");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);  // a re-made window never matches an old entry
  EXPECT_FALSE(f.health.native_handle(f.shell, "vornpilot-login"));
}

TEST(Trim, OnlyTheLatestScheduleOfAStillHiddenRegisteredWindowTrims) {
  struct Row {
    const char* name;
    std::function<void(WebviewFixture&)> between;  // what happens during the delay
    bool trims;
  };
  const std::vector<Row> rows = {
      {"stays hidden", [](WebviewFixture&) {}, true},
      {"shown again (restore)", [](WebviewFixture& f) {
         restore_webview(f.health, f.shell, "main");
         (void)f.shell.show("main");
       }, false},
      {"hidden twice", [](WebviewFixture& f) { f.health.generations.bump("main"); }, false},
      {"destroyed", [](WebviewFixture& f) { f.health.registry.unregister_window("main"); }, false},
      {"visible again without a bump", [](WebviewFixture& f) { (void)f.shell.show("main"); }, false},
  };
  for (const auto& r : rows) {
    WebviewFixture f;
    (void)f.shell.hide("main");
    uint64_t g = f.health.generations.bump("main");  // what schedule_webview_trim does first
    r.between(f);
    EXPECT_EQ(trim_if_still_hidden(f.health, f.shell, "main", g), r.trims) << r.name;
    EXPECT_EQ(f.shell.window("main")->memory_low, r.trims) << r.name;
  }
}

TEST(Trim, ScheduledTrimLowersTheTargetAfterTheDelay) {
  WebviewFixture f;
  (void)f.shell.hide("minimap");
  double before = f.clock.monotonic_seconds();
  ASSERT_TRUE(schedule_webview_trim(f.health, f.shell, "minimap"));
  EXPECT_TRUE(test::eventually([&] { return f.shell.window("minimap")->memory_low; }));
  EXPECT_GE(f.clock.monotonic_seconds() - before, 1.5);
  EXPECT_FALSE(f.shell.window("main")->memory_low);
}

TEST(Restore, ResumesEvenWhenNotSuspendedAndSetsTheTargetBack) {
  WebviewFixture f;
  f.shell.set_memory_target_low("main", true);
  restore_webview(f.health, f.shell, "main");
  EXPECT_EQ(f.shell.window("main")->resumes, 1);
  EXPECT_FALSE(f.shell.window("main")->memory_low);
  EXPECT_EQ(f.health.generations.current("main"), 1u);
}

TEST(Watchdog, HealsOnlyVisibleRegisteredSuspendedWebviews) {
  test::LogRecorder logs;
  WebviewFixture f;
  // Healthy and visible: no repair call.
  webview_watchdog_tick(f.health, f.shell);
  EXPECT_EQ(f.count("resume main"), 0);
  EXPECT_EQ(f.count("resume minimap"), 0);
  EXPECT_TRUE(logs.messages(log::Level::Warn, kWebviewTarget).empty());

  // A shell whose webviews can be left suspended.
  struct SuspendingShell : test::FakeShell {
    std::set<std::string> suspended;
    bool is_suspended(const std::string& label) override { return suspended.contains(label); }
    void resume(const std::string& label) override {
      suspended.erase(label);
      test::FakeShell::resume(label);
    }
  };
  test::ManualClock clock;
  SuspendingShell shell;
  WebviewHealth health(clock);
  (void)shell.create_window(test::visible_window("main"));
  (void)shell.create_window(test::visible_window("minimap"));
  shell.suspended = {"main", "minimap"};
  health.registry.register_window("main", 1);  // minimap not registered
  webview_watchdog_tick(health, shell);
  EXPECT_FALSE(shell.suspended.contains("main"));
  EXPECT_TRUE(shell.suspended.contains("minimap"));
  auto warns = logs.messages(log::Level::Warn, kWebviewTarget);
  ASSERT_EQ(warns.size(), 1u);
  EXPECT_EQ(warns[0], "webview 'main' visible but suspended — self-healing");

  // Hidden windows are left alone.
  shell.suspended = {"main"};
  (void)shell.hide("main");
  webview_watchdog_tick(health, shell);
  EXPECT_TRUE(shell.suspended.contains("main"));
}

TEST(Watchdog, RunsOnlyOnAnEngineThatSuspendsWebviews) {
  // Where the engine can suspend a webview the thread turns until the clock stops it (at the
  // third sleep); elsewhere it ends before its first sleep.
  struct Stop {};
  struct EngineShell : test::FakeShell {
    bool suspends = false;
    bool engine_suspends_webviews() const override { return suspends; }
  };
  for (bool suspends : {false, true}) {
    test::ManualClock clock;
    EngineShell shell;
    shell.suspends = suspends;
    WebviewHealth health(clock);
    int sleeps = 0;
    clock.on_sleep = [&](std::chrono::milliseconds) {
      if (++sleeps == 3) throw Stop{};
    };
    bool stopped = false;
    try {
      webview_watchdog_thread(health, shell);
    } catch (const Stop&) {
      stopped = true;
    }
    EXPECT_EQ(stopped, suspends) << "suspends " << suspends;
    EXPECT_EQ(sleeps, suspends ? 3 : 0) << "suspends " << suspends;
  }
}

TEST(CrashReload, AtMostThreeInAnyMinute) {
  // Crashes of one window at these times and how long each reload waits: three reload at once,
  // the fourth waits until the first has left the minute, and a burst queues each further
  // reload a minute behind the reload three before it.
  const std::vector<std::pair<double, double>> crashes = {
      {0, 0}, {1, 0}, {2, 0}, {3, 57}, {4, 57}, {5, 57}, {200, 0}, {200.5, 0}, {260, 0},
  };
  // 3 reloads at 60 (after 0), 4 at 61, 5 at 62; at 200 the minute is empty again; at 260
  // the reload of 200 has just left it.
  std::vector<double> reloads;
  for (auto [now, want] : crashes) EXPECT_DOUBLE_EQ(crash_reload_delay(reloads, now), want) << "crash at " << now;
}

TEST(CrashReload, LogsTheReasonAndReloadsOnlyWhatTheRuleAllows) {
  test::LogRecorder logs;
  WebviewFixture f;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(on_web_process_terminated(f.health, f.shell, "main", "crashed"));
  EXPECT_EQ(f.count("reload main"), 3);
  auto warns = logs.messages(log::Level::Warn, kWebviewTarget);
  ASSERT_EQ(warns.size(), 3u);
  EXPECT_EQ(warns[0], "webview 'main' web process terminated (crashed) — reloading");

  // The minimap keeps a count of its own.
  ASSERT_TRUE(on_web_process_terminated(f.health, f.shell, "minimap", "exceeded the memory limit"));
  EXPECT_EQ(f.count("reload minimap"), 1);

  // A fourth death within the minute reloads only once the minute allows it.
  f.clock.advance(10);
  double before = f.clock.monotonic_seconds();
  std::atomic<bool> reloaded_early{false};
  f.clock.on_sleep = [&](std::chrono::milliseconds) { reloaded_early = f.count("reload main") != 3; };
  ASSERT_TRUE(on_web_process_terminated(f.health, f.shell, "main", "crashed"));
  EXPECT_EQ(logs.messages(log::Level::Warn, kWebviewTarget).back(),
            "webview 'main' web process terminated (crashed) — reloading in 50 s");
  EXPECT_TRUE(test::eventually([&] { return f.count("reload main") == 4; }));
  EXPECT_FALSE(reloaded_early);
  EXPECT_GE(f.clock.monotonic_seconds() - before, 50.0);
}

TEST(CrashReload, TheWindowEventReachesTheRule) {
  test::LifeFixture f;
  (void)f.shell.create_window(test::visible_window("main"));
  EXPECT_FALSE(on_window_event(*f.app, {"main", shell::WindowEventKind::WebProcessTerminated, "crashed"}));
  auto ops = f.shell.operations();
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "reload main"), 1);
}

}  // namespace
}  // namespace vo::app
