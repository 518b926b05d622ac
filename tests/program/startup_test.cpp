/*
 * Runs the program's setup against a fake shell and checks the order of its steps, where failures
 * stop it and what it does to the stored basemap setting. SetupFixture replaces the seams with
 * recorders that all append to one journal, so boot lines, module steps and thread starts can be
 * compared as a single sequence. Tests adjust the fixture first, then call setup and read the
 * journal, the shell and the state. The last two tests call the map data helpers directly.
 */
#include "src/program/startup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "src/mapdata/module.h"
#include "tests/app/life_support.h"

namespace vo::app {
namespace {
namespace fs = std::filesystem;

// Setup over the fake shell: boot lines, seam calls and thread starts are recorded in one
// journal; no thread is really started.
struct SetupFixture : test::LifeFixture {
  std::vector<std::string> journal;
  StartupSeams seams;

  explicit SetupFixture(const std::string& settings_json = "") : LifeFixture(false, settings_json) {
    seams.boot_line = [this](std::string_view l) { journal.push_back(std::string(l)); };
    // Records the name and reports success without running the function, so the journal stays
    // deterministic and nothing touches it from another thread.
    seams.start_thread = [this](std::string name, std::function<void()>) {
      journal.push_back("thread " + name);
      return true;
    };
    // Five modules: the map data's early step, one with two threads, one with a window step,
    // two with start-up steps.
    mapdata::StartSteps steps;
    steps.upgrade_pois_cache = [this] { journal.push_back("upgrade_pois_cache"); };
    steps.start_map_topup = [this] { journal.push_back("start_map_topup"); };
    commands::Module maps;
    maps.name = "mapdata";
    maps.early_step = mapdata::early_step(steps);
    commands::Module threads;
    threads.name = "threads";
    threads.threads = {{"platform-refresh", [](Application&) {}}, {"ptt", [](Application&) {}}};
    commands::Module minimap;
    minimap.name = "minimap";
    minimap.window_step = [this](Application&) -> shell::Result {
      journal.push_back("init_minimap");
      return {};
    };
    commands::Module hotkeys;
    hotkeys.name = "hotkeys";
    hotkeys.start = [this](Application&) { journal.push_back("start_hotkeys"); };
    commands::Module step;
    step.name = "step";
    step.start = [this](Application&) { journal.push_back("vornpilot_apply"); };
    // The list order differs from the running order on purpose of the check: maps stands fourth,
    // yet its early step is expected first, and the minimap's window step comes before the threads
    // of the module listed ahead of it. The modules are copied in, so later changes have to go
    // through module().
    seams.modules = {threads, minimap, hotkeys, maps, step};
  }
  // Returns the stored module itself, so a test can replace one of its steps before setup runs.
  // The name must be one of the five above, as the search result is dereferenced unchecked.
  commands::Module& module(std::string_view name) {
    return *std::find_if(seams.modules.begin(), seams.modules.end(), [&](auto& m) { return m.name == name; });
  }
  // Leaves out thread and module entries, for tests that care only how far setup got.
  std::vector<std::string> boot_lines() {
    std::vector<std::string> out;
    for (auto& j : journal)
      if (j.starts_with("setup: ")) out.push_back(j);
    return out;
  }
  bool saw(const std::string& entry) { return std::find(journal.begin(), journal.end(), entry) != journal.end(); }
};

TEST(Setup, RunsItsStepsInOrder) {
  SetupFixture f;
  // The window has to exist before setup, which shows it rather than creating it; the next test
  // runs without one and expects no such boot line.
  ASSERT_TRUE(f.shell.create_window(test::visible_window("main")));
  ASSERT_TRUE(setup(*f.app, f.seams, std::string("/tmp/replay.txt")));
  // The basemap-download thread appears because the fresh folder holds no minimap image, and the
  // replay thread because a replay path is passed.
  const std::vector<std::string> expected = {
      "setup: begin", "setup: dirs ok", "upgrade_pois_cache", "start_map_topup", "thread basemap-download",
      "setup: showing main window", "setup: creating minimap", "init_minimap", "setup: creating tray",
      "thread clipboard", "thread webview-watchdog", "thread platform-refresh", "thread ptt", "start_hotkeys",
      "vornpilot_apply", "thread replay", "setup: complete"};
  // Compares the whole journal, so an additional, missing or moved step fails.
  EXPECT_EQ(f.journal, expected);
  // The empty name stands for the local folder itself.
  for (auto* d : {"", "logs", "cache", "basemap"}) EXPECT_TRUE(fs::is_directory(f.local() / d)) << d;
  EXPECT_TRUE(fs::is_directory(f.roaming() / "trails"));
  EXPECT_TRUE(f.shell.tray());
  EXPECT_TRUE(f.webviews->registry.lookup("main"));
  EXPECT_TRUE(f.shell.window("main")->visible);
}

TEST(Setup, WithoutMainWindowOrReplayItStillCompletes) {
  SetupFixture f;
  test::write_file(f.local() / "basemap" / "minimap.webp", "x");  // present: no download thread
  ASSERT_TRUE(setup(*f.app, f.seams, std::nullopt));
  EXPECT_EQ(f.boot_lines(), (std::vector<std::string>{"setup: begin", "setup: dirs ok", "setup: creating minimap",
                                                      "setup: creating tray", "setup: complete"}));
  EXPECT_FALSE(f.saw("thread basemap-download"));
  EXPECT_FALSE(f.saw("thread replay"));
  EXPECT_TRUE(f.shell.tray());
}

TEST(Setup, FailuresAbortAtTheirStep) {
  struct Row {
    const char* name;
    std::function<void(SetupFixture&)> arrange;
    // Left empty where the message is not compared, as for the data folders.
    std::string error;
    std::string last_line;
  };
  const std::vector<Row> rows = {
      {"data folders",
       [](SetupFixture& f) {
         // A plain file is put where the local data folder's parent should be, so no folder can be
         // created beneath it.
         test::write_file(f.dir / "blocker", "a file where a folder must go");
         f.env.vars["LOCALAPPDATA"] = (f.dir / "blocker").string();
       },
       "", "setup: begin"},
      {"minimap",
       [](SetupFixture& f) {
         f.module("minimap").window_step = [](Application&) -> shell::Result { return std::unexpected("no minimap"); };
       },
       "no minimap", "setup: creating minimap"},
      {"tray", [](SetupFixture& f) { f.shell.set_fail_tray(true); }, "tray unavailable", "setup: creating tray"},
  };
  for (const auto& r : rows) {
    SetupFixture f;
    ASSERT_TRUE(f.shell.create_window(test::visible_window("main")));
    r.arrange(f);
    auto done = setup(*f.app, f.seams, std::string("/tmp/replay.txt"));
    ASSERT_FALSE(done) << r.name;
    if (!r.error.empty()) {
      EXPECT_EQ(done.error(), r.error) << r.name;
    }
    // A step's boot line is written before the step is tried, so the last line names the step that
    // failed.
    EXPECT_EQ(f.boot_lines().back(), r.last_line) << r.name;
    EXPECT_FALSE(f.saw("setup: complete")) << r.name;
    EXPECT_FALSE(f.saw("thread replay")) << r.name;
    // In the full run the clipboard thread comes right after the tray, so none of these three
    // failures may get as far as starting it.
    EXPECT_FALSE(f.saw("thread clipboard")) << r.name;
  }
}

TEST(Setup, DeepLinkRegistrationFailureIsOnlyLogged) {
  // Only the registration is overridden, so the rest of setup runs as on the plain fake shell.
  struct NoScheme : test::FakeShell {
    shell::Result register_deep_link_scheme() override { return std::unexpected("no desktop entry"); }
  };
  test::LogRecorder logs;
  test::AppWorld w;
  NoScheme shell;
  WebviewHealth health(w.clock);
  Application app(shell, *w.state, health);
  StartupSeams seams;
  // These seams do nothing and the module list stays empty; setup has to succeed with that as
  // well.
  seams.boot_line = [](std::string_view) {};
  seams.start_thread = [](std::string, std::function<void()>) { return true; };
  ASSERT_TRUE(setup(app, seams, std::nullopt));
  auto warns = logs.messages(log::Level::Warn, "vaelmor_overlay_lib");
  EXPECT_NE(std::find(warns.begin(), warns.end(), "deep-link register failed: no desktop entry"), warns.end());
}

TEST(Setup, OutsideSiteBasemapIsLockedToQuarlenWithoutAnEvent) {
  struct Row {
    const char* stored;
    bool locked;
    // Null in the rows without a lock, where it is not read.
    const char* log;
  };
  // Only the two vornmaps values are replaced. An unknown name or a value that is not a string
  // stays as it was stored.
  const std::vector<Row> rows = {
      {R"({"map":{"basemap":"vornmaps_dark","zone_labels":false}})", true, "basemap locked to quarlen (was vornmaps_dark)"},
      {R"({"map":{"basemap":"vornmaps_light"}})", true, "basemap locked to quarlen (was vornmaps_light)"},
      {R"({"map":{"basemap":"quarlen"}})", false, nullptr},
      {R"({"map":{"basemap":"satellite"}})", false, nullptr},
      {R"({"map":{"basemap":7}})", false, nullptr},
  };
  for (const auto& r : rows) {
    test::LogRecorder logs;
    SetupFixture f(r.stored);
    json::Value before = f.state->settings.copy();
    ASSERT_TRUE(setup(*f.app, f.seams, std::nullopt)) << r.stored;
    json::Value after = f.state->settings.copy();
    auto infos = logs.messages(log::Level::Info, "vaelmor_overlay_lib");
    // The settings queue is read without waiting: a locked basemap must have queued the changed
    // document, and an untouched one must have queued nothing.
    auto queued = f.state->settings_tx->try_receive();
    if (r.locked) {
      EXPECT_EQ(after["map"]["basemap"], "quarlen") << r.stored;
      EXPECT_EQ(after["map"]["zone_labels"], before["map"]["zone_labels"]) << r.stored;  // merged, not replaced
      // Exactly one message is expected, so logging the change twice fails too.
      EXPECT_EQ(std::count(infos.begin(), infos.end(), r.log), 1) << r.stored;
      ASSERT_TRUE(queued && queued->document) << r.stored;
      EXPECT_EQ((*queued->document)["map"]["basemap"], "quarlen");
    } else {
      EXPECT_EQ(after, before) << r.stored;
      EXPECT_FALSE(queued) << r.stored;
    }
    // Holds for locked rows as well: the setting changes without the pages being told through an
    // event.
    for (auto& e : f.shell.emitted()) EXPECT_NE(e.event, "settings://changed") << r.stored;
  }
}

TEST(Basemap, TheMissingBasemapRunIsAnnouncedUnderTheDownloadsTarget) {
  test::LogRecorder logs;
  mapdata::StartSteps steps;
  std::vector<bool> runs;
  steps.fetch_all = [&runs](bool force) { runs.push_back(force); };
  mapdata::download_missing_basemap(steps);
  // One call with false: the missing basemap is fetched once and without force.
  EXPECT_EQ(runs, std::vector<bool>{false});
  EXPECT_EQ(logs.messages(log::Level::Info, "vaelmor_overlay_lib::fetch"),
            std::vector<std::string>{"basemap missing — downloading quarlen imagery"});
}

TEST(Basemap, PresenceIsTheMinimapImage) {
  test::TempDir tmp;
  EXPECT_FALSE(mapdata::basemap_present(tmp.path()));
  // Another image in the same folder does not count; only minimap.webp makes the basemap present.
  test::write_file(tmp / "basemap" / "light.png", "x");
  EXPECT_FALSE(mapdata::basemap_present(tmp.path()));
  test::write_file(tmp / "basemap" / "minimap.webp", "x");
  EXPECT_TRUE(mapdata::basemap_present(tmp.path()));
}

}  // namespace
}  // namespace vo::app
