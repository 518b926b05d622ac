// The minimap window, its start, the toggles and the supervisor's operations on the
// recording shell, with scripted processes and windows.
#include "src/minimap/minimap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "src/platform/fake/fake_env.h"
#include "src/platform/fake/fake_processes.h"
#include "tests/app/app_test_support.h"
#include "tests/support/fake_shell.h"
#include "tests/support/temp_dir.h"

namespace vo::minimap {
namespace {

using test::FakeShell;

constexpr platform::ProcessId kGamePid = 42;
constexpr platform::WindowId kGameWindow = 77;
constexpr platform::WindowId kMainWindow = 5;
constexpr platform::WindowId kLoginWindow = 6;

// The surroundings of a minimap under test: a settings file in a temporary directory, a manual
// clock, a recording shell and fake processes and windows. The application is built on shell,
// state and webviews, so it is declared after them and destroyed before them.
struct World {
  test::TempDir dir;
  platform::FakeEnvironment env;
  test::ManualClock clock;
  FakeShell shell;
  std::unique_ptr<app::AppState> state;
  std::unique_ptr<app::WebviewHealth> webviews;
  std::unique_ptr<app::Application> app;
  std::shared_ptr<platform::FakeProcessTable> processes = std::make_shared<platform::FakeProcessTable>();
  std::shared_ptr<platform::FakeWindowSystem> windows = std::make_shared<platform::FakeWindowSystem>();
  // Threads the minimap asks for are stored, not run; a test calls a body by hand and so chooses
  // the order of events itself.
  std::vector<std::pair<std::string, std::function<void()>>> threads;
  std::function<void()> on_ready;
  // Read through a lambda at each access check, so changing it takes effect in the middle of a
  // test.
  bool allowed = true;

  explicit World(const std::string& settings_json = "{}") {
    env.set("APPDATA", (dir.path() / "roaming").string()).set("LOCALAPPDATA", (dir.path() / "local").string());
    env.home = dir.path();
    // The settings file has to exist before build_app_state, so that the state starts with the
    // test's settings.
    test::write_file(dir.path() / "roaming" / "VaelmorCorvanOverlay" / "settings.json", settings_json);
    app::AppStateConfig c;
    c.env = &env;
    c.clock = &clock;
    c.start_saver_thread = false;
    state = app::build_app_state(std::move(c));
    webviews = std::make_unique<app::WebviewHealth>(clock);
    app = std::make_unique<app::Application>(shell, *state, *webviews);
    processes->add(kGamePid, {"VaelmorClient-Win64-Shipping.exe"});
    // Windows added with pid 1 count as our own, which main_in_front relies on when the shell
    // gives no native ids.
    processes->self = 1;
    windows->add(kGameWindow, kGamePid, {0, 0, 2560, 1440});
    windows->foreground = kGameWindow;
  }
  ~World() { wait_for_trims(); }

  // The returned callbacks hold this World, so it must outlive a Minimap built from them. The fake
  // processes and windows are shared between calls, and a later listen_ready replaces the stored
  // on_ready.
  MinimapDeps deps() {
    MinimapDeps d;
    d.access_allowed = [this] { return allowed; };
    d.processes = processes;
    d.windows = windows;
    d.listen_ready = [this](std::function<void()> f) { on_ready = std::move(f); };
    d.window_definitions = [] {
      shell::WindowSpec main;
      main.label = "main";
      main.url = "index.html";
      return std::vector<shell::WindowSpec>{main};
    };
    d.start_thread = [this](std::string name, std::function<void()> body) {
      threads.emplace_back(std::move(name), std::move(body));
      return true;
    };
    return d;
  }
  std::vector<std::string> thread_names() const {
    std::vector<std::string> out;
    for (const auto& t : threads) out.push_back(t.first);
    return out;
  }
  // The webview trims run on threads of their own that use the shell; let them end.
  void wait_for_trims() {
    // A trim counts as pending while the window exists, is hidden, is not yet marked low on memory
    // and has a generation above zero. The wait gives up after 200 rounds of 10 ms, two seconds,
    // so a stuck trim cannot hang the test here.
    for (int i = 0; i < 200; ++i) {
      bool pending = false;
      for (const char* l : {"main", "minimap"})
        if (auto w = shell.window(l); w && !w->visible && !w->memory_low && webviews->generations.current(l) > 0)
          pending = true;
      if (!pending) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

// Both minimaps share the application and differ in the store pointer alone. The enabled panel is
// 92 high; a player with a stamina value raises it to 108, and two quests give a separate quests
// height of 54.
TEST(MinimapConfigOfTheRun, PanelLayoutIsAskedOfTheCharacterStore) {
  World w(R"({"vornpilot":{"enabled":true,"show_quests_panel":true}})");
  dino::DinoUpdates store;
  MinimapDeps with_store = w.deps();
  with_store.dino = &store;
  Minimap m(*w.app, std::move(with_store));
  Minimap without(*w.app, w.deps());
  auto heights = [](Minimap& mm) {
    MinimapConfig c = minimap_config(mm);
    return std::pair(c.panel_height, c.quests_height);
  };
  EXPECT_EQ(heights(m), std::pair(92.0, 0.0));
  dino::DinoUpdate u;
  u.player = dino::DinoPanel{};
  u.player->prime_quests.resize(2);
  u.player->stamina = dino::dino_stat(1, 2);
  dino::emit_dino_update(w.shell, u, store);
  EXPECT_EQ(heights(m), std::pair(108.0, 54.0));
  EXPECT_EQ(heights(without), std::pair(92.0, 0.0));  // no store: no panel values
}

// The window is created hidden and the supervisor is held back: init starts just the waiter, and
// the first ready report starts the supervisor. No panel is on, so the height equals size_px.
TEST(MinimapWindow, InitBuildsTheHiddenOverlayWindowAndStartsTheSupervisorOnce) {
  World w(R"({"kestrova":{},"minimap":{"size_px":200}})");
  Minimap m(*w.app, w.deps());
  ASSERT_TRUE(init_minimap(m));
  auto win = w.shell.window("minimap");
  ASSERT_TRUE(win);
  const shell::WindowSpec& s = win->spec;
  EXPECT_EQ(s.url, "minimap.html");
  EXPECT_EQ(s.title, "minimap");
  EXPECT_EQ(s.width, 200);
  EXPECT_EQ(s.height, 200);
  EXPECT_FALSE(s.resizable);
  EXPECT_FALSE(s.visible);
  EXPECT_TRUE(s.transparent);
  EXPECT_FALSE(s.decorated);
  EXPECT_TRUE(s.always_on_top);
  EXPECT_FALSE(s.focusable);
  EXPECT_TRUE(s.skip_taskbar);
  EXPECT_FALSE(s.shadow);
  EXPECT_TRUE(w.webviews->registry.lookup("minimap"));
  ASSERT_EQ(w.thread_names(), std::vector<std::string>{"minimap-ready-waiter"});

  ASSERT_TRUE(w.on_ready);
  w.on_ready();
  w.on_ready();  // a reloaded page reports ready again
  EXPECT_EQ(w.thread_names(), (std::vector<std::string>{"minimap-ready-waiter", "minimap-supervisor"}));
  test::LogRecorder logs;
  w.threads[0].second();  // the fallback finds the supervisor started
  EXPECT_EQ(w.threads.size(), 2u);
  EXPECT_TRUE(logs.messages(log::Level::Warn, kTarget).empty());
}

// Running the waiter without a ready report makes it start the supervisor and warn; a late report
// then finds it started and adds no thread.
TEST(MinimapWindow, FallbackStartsTheSupervisorWhenTheReadyEventNeverCame) {
  World w;
  Minimap m(*w.app, w.deps());
  ASSERT_TRUE(init_minimap(m));
  test::LogRecorder logs;
  w.threads[0].second();
  EXPECT_EQ(w.thread_names().back(), "minimap-supervisor");
  EXPECT_EQ(logs.messages(log::Level::Warn, kTarget),
            std::vector<std::string>{"minimap://ready never arrived; starting supervisor anyway"});
  w.on_ready();
  EXPECT_EQ(w.threads.size(), 2u);
}

TEST(MinimapWindow, AWindowErrorIsReturned) {
  World w;
  w.shell.set_fail_create_window("minimap", true);
  Minimap m(*w.app, w.deps());
  auto r = init_minimap(m);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "cannot create window minimap");
  EXPECT_TRUE(w.threads.empty());
}

// The expanded flag lives in the Minimap, not in the window, so a toggle returns the new state and
// emits it even when no window exists.
TEST(MinimapToggles, ExpandWithoutAWindowStillFlipsAndAnnounces) {
  World w;
  Minimap m(*w.app, w.deps());
  EXPECT_TRUE(toggle_minimap_expand(m));
  EXPECT_FALSE(toggle_minimap_expand(m));
  auto e = w.shell.emitted();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].event, "minimap://expanded");
  EXPECT_EQ(e[0].payload_json, "true");
  EXPECT_EQ(e[1].payload_json, "false");
}

TEST(MinimapToggles, ExpandedMinimapNeverIgnoresTheMouse) {
  World w(R"({"minimap":{"click_to_expand":false}})");
  Minimap m(*w.app, w.deps());
  ASSERT_TRUE(create_minimap_window(*w.app, 260, 260));
  // False does not switch click-through off here: it gives the state as not expanded, and with
  // click_to_expand off the window then ignores the mouse.
  set_minimap_click_through(m, false);
  EXPECT_TRUE(w.shell.window("minimap")->ignore_cursor);
  toggle_minimap_expand(m);
  EXPECT_FALSE(w.shell.window("minimap")->ignore_cursor);
  toggle_minimap_expand(m);
  EXPECT_TRUE(w.shell.window("minimap")->ignore_cursor);
}

TEST(MinimapToggles, MapViewBuildsAMissingMainWindowAfterCollapsing) {
  World w;
  w.shell.set_native_id("main", kMainWindow);
  Minimap m(*w.app, w.deps());
  m.expanded = true;
  toggle_map_view(m);
  EXPECT_FALSE(m.expanded);
  EXPECT_TRUE(w.shell.has_window("main"));
  EXPECT_EQ(w.webviews->registry.lookup("main"), kMainWindow) << "the registry keeps the native id";
  EXPECT_EQ(w.shell.emitted_names(), (std::vector<std::string>{"minimap://expanded", "fullmap://show"}));
}

TEST(MinimapToggles, MapViewShowsTheMainWindowOrHidesItWhenInFront) {
  World w;
  Minimap m(*w.app, w.deps());
  shell::WindowSpec main;
  main.label = "main";
  main.visible = false;
  ASSERT_TRUE(w.shell.create_window(main));
  w.webviews->registry.register_window("main", 1);

  toggle_map_view(m);  // the game is in front
  EXPECT_TRUE(w.shell.window("main")->visible);
  EXPECT_EQ(w.shell.emitted_names().back(), "fullmap://show");

  // With main in the foreground and known by its native id, the same call now hides it and emits
  // nothing.
  w.windows->foreground = kMainWindow;
  w.shell.set_native_id("main", kMainWindow);
  w.shell.clear_emitted();
  toggle_map_view(m);
  EXPECT_FALSE(w.shell.window("main")->visible);
  EXPECT_TRUE(w.shell.emitted_names().empty());
}

// Without an id the rule is weaker: main must be shown and the foreground window must belong to
// our process. Hiding main therefore turns the answer to false for the same foreground window.
TEST(MinimapToggles, WithoutANativeIdMainCountsInFrontWhenTheForegroundIsOurs) {
  World w;  // the shell tells no native ids
  Minimap m(*w.app, w.deps());
  shell::WindowSpec main;
  main.label = "main";
  ASSERT_TRUE(w.shell.create_window(main));
  ASSERT_TRUE(w.shell.show("main"));
  w.webviews->registry.register_window("main", 1);
  w.windows->add(kMainWindow, /*pid=*/1, {0, 0, 800, 600});
  EXPECT_TRUE(m.main_in_front(kMainWindow));
  EXPECT_FALSE(m.main_in_front(kGameWindow));
  ASSERT_TRUE(w.shell.hide("main"));
  EXPECT_FALSE(m.main_in_front(kMainWindow));
}

// Drives the supervisor by hand, with the application's own environment class on top of the fake
// shell. Members are destroyed in reverse order, so env goes before the minimap it uses, and the
// minimap before the world.
class SupervisorRoad : public ::testing::Test {
 protected:
  SupervisorRoad() : w(R"({"minimap":{"corner":"bottom-right","margin_px":16,"size_px":260},"poll":{"game_rect_ms":250}})") {}
  void SetUp() override {
    m = std::make_unique<Minimap>(*w.app, w.deps());
    ASSERT_TRUE(create_minimap_window(*w.app, 260, 260));
    w.shell.set_scale("minimap", 1.5);
    env = std::make_unique<AppSupervisorEnv>(*m);
    state.previous = env->config();
  }
  // One supervisor turn without its sleep: the tick decides from state and environment, then the
  // operations are applied to the shell. Both steps work on the same state.
  void tick() { apply_supervisor_ops(*m, supervisor_tick(state, *env), state); }

  World w;
  std::unique_ptr<Minimap> m;
  std::unique_ptr<AppSupervisorEnv> env;
  SupervisorState state;
};

TEST_F(SupervisorRoad, ShowsOverTheGameAndHidesWhenTheGameIsGone) {
  tick();
  auto win = w.shell.window("minimap");
  ASSERT_TRUE(win->visible);
  EXPECT_TRUE(win->always_on_top);
  // At scale 1.5 the window is 390 and the margin 24 physical pixels: 2560 - 390 - 24 = 2146 and
  // 1440 - 390 - 24 = 1026.
  EXPECT_EQ(win->x, 2146);
  EXPECT_EQ(win->y, 1026);
  EXPECT_EQ(win->width, 260);  // logical: 390 physical at 1.5
  EXPECT_EQ(win->height, 260);
  auto names = w.shell.emitted_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "settings://changed"), names.end()) << "state snapshot";

  w.processes->processes.clear();
  tick();
  EXPECT_TRUE(w.shell.window("minimap")->visible);
  tick();
  EXPECT_FALSE(w.shell.window("minimap")->visible);
}

TEST_F(SupervisorRoad, SignedOutKeepsItHidden) {
  w.allowed = false;
  for (int i = 0; i < 4; ++i) tick();
  EXPECT_FALSE(w.shell.window("minimap")->visible);
}

TEST_F(SupervisorRoad, ALostWindowIsRecreated) {
  tick();
  ASSERT_TRUE(w.shell.close("minimap"));
  test::LogRecorder logs;
  tick();
  EXPECT_TRUE(w.shell.has_window("minimap"));
  EXPECT_EQ(logs.messages(log::Level::Warn, kTarget), std::vector<std::string>{"minimap window is gone — recreating"});
  // The new window is given its scale anew. At 1.0 the x position would be 2560 - 260 - 16 = 2284
  // instead of 2146.
  w.shell.set_scale("minimap", 1.5);
  tick();
  EXPECT_TRUE(w.shell.window("minimap")->visible);
  EXPECT_EQ(w.shell.window("minimap")->x, 2146);
}

TEST_F(SupervisorRoad, ExpandedIsCollapsedWhenTheMinimapHides) {
  tick();
  toggle_minimap_expand(*m);
  tick();
  // The game is 1440 / 1.5 = 960 logical pixels high, and 0.78 * 960 = 748.8 is rounded to 749.
  EXPECT_EQ(w.shell.window("minimap")->width, 749);  // 78 % of 960 logical pixels
  // Window 999 is neither the game nor ours; with it in front, the minimap is hidden and collapsed
  // by the fourth tick.
  w.windows->foreground = 999;
  for (int i = 0; i < 4; ++i) tick();
  EXPECT_FALSE(m->expanded);
  EXPECT_FALSE(w.shell.window("minimap")->visible);
}

TEST_F(SupervisorRoad, SignedOutItSleepsUntilATokenOrAToggleRings) {
  // The thread's turns, counted by its sleeps; the clock ends the thread once told to.
  struct Stop {};
  std::atomic<int> sleeps{0};
  std::atomic<bool> stop{false};
  // Runs on the supervisor's thread. Throwing is the way out of its loop, and the thread body
  // below catches it.
  w.clock.on_sleep = [&](std::chrono::milliseconds) {
    if (stop) throw Stop{};
    ++sleeps;
  };
  Bell wake;
  std::atomic<bool> signed_out{true};
  MinimapDeps deps = w.deps();
  deps.signed_out = [&] { return signed_out.load(); };
  deps.wake = &wake;
  Minimap asleep(*w.app, std::move(deps));
  // Set before the thread starts, because this flag is a plain bool that the supervisor reads.
  w.allowed = false;
  std::thread supervisor([&] {
    try {
      minimap_supervisor(asleep);
    } catch (const Stop&) {
    }
  });
  // The first turn applies the window's size and click-through, the second finds nothing to
  // do and sleeps on the bell.
  auto settled_at = [&](int n) {
    // Waits up to two seconds for n sleeps, then 200 ms more to see that no further turn follows;
    // the check thus fails on too many turns as well as on too few.
    for (int i = 0; i < 400 && sleeps < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return sleeps == n;
  };
  EXPECT_TRUE(settled_at(2)) << sleeps;

  // Expanded while signed out: woken, it collapses the minimap again and goes back to sleep.
  toggle_minimap_expand(asleep);
  EXPECT_TRUE(settled_at(4)) << sleeps;
  EXPECT_FALSE(asleep.expanded);

  // A stored token wakes it for good.
  stop = true;
  // stop is already set at this point, so the first sleep after the wake throws and the count
  // stays at 4. In the other order the thread could sleep once more and be counted.
  signed_out = false;
  wake.ring();
  supervisor.join();
  EXPECT_EQ(sleeps, 4);
}

// Whether the main window in front hides the minimap, with the companion login (another
// window of this process) or the main window in the foreground.
struct MainInFrontCase {
  const char* name;
  bool native_ids;                 // the shell tells the windows' native ids
  platform::WindowId foreground;
  bool minimap_stays;
};

// Lets GoogleTest print the case by its name instead of its raw bytes.
void PrintTo(const MainInFrontCase& c, std::ostream* os) { *os << c.name; }

class MainInFrontRoad : public SupervisorRoad, public ::testing::WithParamInterface<MainInFrontCase> {};

TEST_P(MainInFrontRoad, OnlyTheMainWindowItselfCountsWhenItsIdIsKnown) {
  const MainInFrontCase& c = GetParam();
  if (c.native_ids) {
    w.shell.set_native_id("main", kMainWindow);
    w.shell.set_native_id("vornpilot-login", kLoginWindow);
  }
  shell::WindowSpec main;
  main.label = "main";
  shell::WindowSpec login;
  login.label = "vornpilot-login";
  login.external = true;
  ASSERT_TRUE(w.shell.create_window(main));
  ASSERT_TRUE(w.shell.create_window(login));
  auto handle = w.webviews->native_handle(w.shell, "main");
  ASSERT_TRUE(handle);
  w.webviews->registry.register_window("main", *handle);
  w.windows->add(kMainWindow, /*pid=*/1, {0, 0, 1200, 800});
  w.windows->add(kLoginWindow, /*pid=*/1, {100, 100, 480, 640});

  tick();  // the game is in front
  ASSERT_TRUE(w.shell.window("minimap")->visible);

  w.windows->foreground = c.foreground;
  test::LogRecorder logs;
  tick();  // the game is still active for a few ticks: only the main window hides the minimap now
  EXPECT_EQ(w.shell.window("minimap")->visible, c.minimap_stays);
  if (!c.minimap_stays) {
    auto info = logs.messages(log::Level::Info, kTarget);
    // The reasons in the text show that fullmap alone caused the hide: the user setting and the
    // game still allowed the minimap.
    EXPECT_NE(std::find(info.begin(), info.end(), "minimap: hide (user=true, game=true, fullmap=true)"), info.end());
  }
}

// The lambda turns the case name into the test name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainInFrontRoad,
    ::testing::Values(MainInFrontCase{"IdsLoginInFront", true, kLoginWindow, true},
                      MainInFrontCase{"IdsMainInFront", true, kMainWindow, false},
                      // Without ids any shown window of ours counts, the login included.
                      MainInFrontCase{"NoIdsLoginInFront", false, kLoginWindow, false},
                      MainInFrontCase{"NoIdsMainInFront", false, kMainWindow, false}),
    [](const ::testing::TestParamInfo<MainInFrontCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace vo::minimap
