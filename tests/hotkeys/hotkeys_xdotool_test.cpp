// The hotkeys end to end on a private X server: real key grabs, key presses sent with
// xdotool, the settings file written by the saver.
#include <gtest/gtest.h>
// After gtest: the X headers define macros (None, Bool) that gtest's names would meet.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <thread>

#include "src/hotkeys/hotkey_actions.h"
#include "src/platform/fake/fake_env.h"
#include "src/platform/linux/hotkeys_x11.h"
#include "tests/platform/test_helpers.h"
#include "tests/support/fake_shell.h"
#include "tests/support/temp_dir.h"

namespace vo::hotkeys {
namespace {

platform::HotkeyRegistrarFactory x11_registrars() {
  return []() -> std::unique_ptr<platform::HotkeyRegistrar> {
    auto r = platform::open_x11_hotkeys();
    return r ? std::move(*r) : nullptr;
  };
}

class XHotkeys : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::x_display()) GTEST_SKIP() << "no X display";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    env.set("APPDATA", (dir.path() / "roaming").string()).set("LOCALAPPDATA", (dir.path() / "local").string());
    env.home = dir.path();
    app::AppStateConfig c;
    c.env = &env;  // the real clock: the repeat rule is measured in real time here
    state = app::build_app_state(std::move(c));
    webviews = std::make_unique<app::WebviewHealth>(system_clock());
    app = std::make_unique<app::Application>(shell, *state, *webviews);
    deps.open_registrar = x11_registrars();
    deps.other_flavor_running = [] { return false; };
  }
  void TearDown() override {
    if (!state) return;
    stop_hotkey_thread(state->hotkey_thread);
    // The saver thread outlives the state and would write a pending toggle after the
    // test's folder is gone, making it anew: it is written while the folder is there.
    EXPECT_TRUE(state->flush_settings());
  }
  void bind(const std::string& hotkeys_json) {
    state->settings.with([&](json::Value& s) { s["hotkeys"] = json::parse(hotkeys_json).value(); });
  }
  // Waits until the combination is held (by our thread), so presses cannot come too early.
  bool wait_held(const char* spec) {
    for (int i = 0; i < 300; ++i) {
      if (!check_hotkey_available(spec, deps.open_registrar)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  int count(const char* event) {
    int n = 0;
    for (auto& e : shell.emitted()) n += e.event == event;
    return n;
  }

  test::TempDir dir;
  platform::FakeEnvironment env;
  test::FakeShell shell;
  std::unique_ptr<app::AppState> state;
  std::unique_ptr<app::WebviewHealth> webviews;
  std::unique_ptr<app::Application> app;
  HotkeyDeps deps;
};

TEST_F(XHotkeys, ThreePressesTwoHundredMsApartToggleOnce) {
  bind(R"({"toggle_minimap":"Ctrl+Shift+M"})");
  start_hotkeys(state->hotkey_thread, *app, deps);
  ASSERT_TRUE(wait_held("Ctrl+Shift+M"));
  // xdotool's --delay applies to every key of a combination, so the pauses are its own
  // sleep commands: the presses start about 240 ms apart.
  ASSERT_EQ(std::system("xdotool key ctrl+shift+m sleep 0.2 key ctrl+shift+m sleep 0.2 key ctrl+shift+m"), 0);
  for (int i = 0; i < 200 && count("settings://changed") == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a second toggle would have come by now
  EXPECT_EQ(count("settings://changed"), 1);
  ASSERT_TRUE(state->flush_settings());
  auto saved = json::parse(test::read_file(dir.path() / "roaming" / "VaelmorCorvanOverlay" / "settings.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["minimap"]["visible"], json::Value(false));
  EXPECT_FALSE(count("hotkey://failed"));

  // A press after the repeat window toggles again.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  ASSERT_EQ(std::system("xdotool key ctrl+shift+m"), 0);
  for (int i = 0; i < 200 && count("settings://changed") < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(count("settings://changed"), 2);
  EXPECT_EQ(state->settings.copy()["minimap"]["visible"], json::Value(true));
}

TEST_F(XHotkeys, ACombinationGrabbedByAnotherClientIsReportedAndNotAvailable) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_TRUE(other);
  XGrabKey(other, XKeysymToKeycode(other, XK_k), ControlMask | Mod1Mask, DefaultRootWindow(other), False,
           GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  bind(R"({"mark_here":"Ctrl+Alt+K","toggle_quests":"Ctrl+Alt+J"})");
  start_hotkeys(state->hotkey_thread, *app, deps);
  std::optional<std::string> payload;
  for (int i = 0; i < 300 && !payload; ++i) {
    for (auto& e : shell.emitted())
      if (e.event == "hotkey://failed") payload = e.payload_json;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(payload);
  EXPECT_EQ(*payload, R"([{"action":"mark_here","spec":"Ctrl+Alt+K"}])");
  EXPECT_FALSE(check_hotkey_available("Ctrl+Alt+K", deps.open_registrar));
  EXPECT_FALSE(check_hotkey_available("Ctrl+Alt+J", deps.open_registrar)) << "held by our own thread";
  EXPECT_TRUE(check_hotkey_available("Ctrl+Alt+L", deps.open_registrar));
  EXPECT_TRUE(check_hotkey_available("Ctrl+Alt+L", deps.open_registrar)) << "released after the probe";

  XCloseDisplay(other);  // its grabs end with it
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(check_hotkey_available("Ctrl+Alt+K", deps.open_registrar));
}

}  // namespace
}  // namespace vo::hotkeys
