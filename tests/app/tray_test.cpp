/*
 * Drives the tray icon, its menu, the quit path and window events through a fake shell that
 * records what the app asked of it. LifeFixture supplies the app, its settings state, the shell
 * and the webview bookkeeping. A typical test creates the window, builds the tray, fires an event,
 * and then reads back window state, operations or emitted names. The window must be created by the
 * test itself, since the fixture starts without a main one.
 */
#include "src/app/tray.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "src/app/settings_patch.h"
#include "tests/app/life_support.h"

namespace vo::app {
namespace {
using test::LifeFixture;

// Looks for the exact text of a recorded operation, such as "focus main". The list is held in a
// local so that begin and end belong to the same container.
bool has_op(test::FakeShell& shell, const std::string& op) {
  auto ops = shell.operations();
  return std::find(ops.begin(), ops.end(), op) != ops.end();
}

TEST(TrayLabels, OnlyExactEnglishSelectsEnglish) {
  struct Row {
    const char* settings;
    const char* show;
    const char* quit;
  };
  // Spanish is the fallback for every value but "en", including a regional tag, another letter
  // case, a number and a missing key.
  const std::vector<Row> rows = {
      {R"({"language":"en"})", "Show window", "Quit"},
      {R"({"language":"EN"})", "Mostrar ventana", "Salir"},
      {R"({"language":"en-GB"})", "Mostrar ventana", "Salir"},
      {R"({"language":"fr"})", "Mostrar ventana", "Salir"},
      {R"({"language":"es"})", "Mostrar ventana", "Salir"},
      {R"({"language":5})", "Mostrar ventana", "Salir"},
      {R"({})", "Mostrar ventana", "Salir"},
  };
  for (const auto& r : rows) {
    TrayLabels l = tray_labels_for(*json::parse(r.settings));
    EXPECT_EQ(l.show, r.show) << r.settings;
    EXPECT_EQ(l.quit, r.quit) << r.settings;
  }
}

TEST(Tray, BuiltWithIdTooltipAndMenuInTheLanguage) {
  LifeFixture f(false, R"({"language":"en"})");
  ASSERT_TRUE(build_tray(*f.app));
  auto tray = f.shell.tray();
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->id, "main");
  EXPECT_EQ(tray->tooltip, "Vaelmor Corvan Overlay");
  ASSERT_EQ(tray->menu.size(), 2u);
  // The ids are what menu events carry, so they must stay the same in both languages; only the
  // texts change.
  EXPECT_EQ(tray->menu[0].id, "show");
  EXPECT_EQ(tray->menu[0].text, "Show window");
  EXPECT_EQ(tray->menu[1].id, "quit");
  EXPECT_EQ(tray->menu[1].text, "Quit");
}

TEST(Tray, FailureIsReturned) {
  LifeFixture f;
  f.shell.set_fail_tray(true);
  EXPECT_FALSE(build_tray(*f.app));
}

// build_tray runs once, with Spanish labels. The patch alone has to replace the menu, under the
// same id, so the new language shows without a restart.
TEST(Tray, LanguagePatchRebuildsTheMenu) {
  LifeFixture f;
  ASSERT_TRUE(build_tray(*f.app));
  EXPECT_EQ(f.shell.tray()->menu[0].text, "Mostrar ventana");
  patch_settings(*f.state, f.shell, *json::parse(R"({"language":"en"})"));
  auto tray = f.shell.tray();
  EXPECT_EQ(tray->id, "main");
  EXPECT_EQ(tray->menu[0].text, "Show window");
  EXPECT_EQ(tray->menu[1].text, "Quit");
}

// Both routes must end in the same state. The window is hidden first, so being visible afterwards
// proves that the event worked.
TEST(Tray, LeftClickAndShowEntryBringTheWindowBack) {
  for (auto event : {shell::TrayEvent{shell::TrayEventKind::LeftClick, ""},
                     shell::TrayEvent{shell::TrayEventKind::MenuItem, "show"}}) {
    LifeFixture f;
    ASSERT_TRUE(f.shell.create_window(test::visible_window("main")));
    ASSERT_TRUE(build_tray(*f.app));
    ASSERT_TRUE(f.shell.hide("main"));
    f.shell.clear_emitted();
    f.shell.fire_tray_event(event);
    EXPECT_TRUE(f.shell.window("main")->visible);
    EXPECT_FALSE(f.shell.window("main")->minimized);
    EXPECT_TRUE(has_op(f.shell, "focus main"));
    EXPECT_EQ(f.webviews->generations.current("main"), 1u);  // restore bumped it
    auto names = f.shell.emitted_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "settings://changed"), names.end());
  }
}

TEST(Tray, DoubleClickAndUnknownEntriesDoNothing) {
  LifeFixture f;
  ASSERT_TRUE(f.shell.create_window(test::visible_window("main")));
  ASSERT_TRUE(build_tray(*f.app));
  ASSERT_TRUE(f.shell.hide("main"));
  f.shell.fire_tray_event({shell::TrayEventKind::DoubleClick, ""});
  // Passes an unknown id straight to the menu handler: the window must stay hidden and the app
  // must not exit.
  on_tray_menu_event(*f.app, "other");
  EXPECT_FALSE(f.shell.window("main")->visible);
  EXPECT_FALSE(f.shell.exit_code());
}

TEST(Tray, ShowWithoutMainWindowDoesNothing) {
  LifeFixture f;
  show_main_window(*f.app);
  EXPECT_TRUE(f.shell.emitted().empty());
  // The generation stays at 0, whereas bringing back an existing window raises it to 1.
  EXPECT_EQ(f.webviews->generations.current("main"), 0u);
}

TEST(Quit, WritesThePendingSaveThenExitsWithZero) {
  LifeFixture f(true);
  ASSERT_TRUE(f.shell.create_window(test::visible_window("main")));
  ASSERT_TRUE(build_tray(*f.app));
  patch_settings(*f.state, f.shell, *json::parse(R"({"language":"en","map":{"zone_labels":false}})"));
  // Quit inside the saver's quiet period: without the flush the change would be lost.
  f.shell.fire_tray_event({shell::TrayEventKind::MenuItem, "quit"});
  EXPECT_EQ(f.shell.exit_code(), 0);
  EXPECT_TRUE(f.app->quitting);
  // Read at once, without waiting, so the pending save has to be on disk before the quit event
  // returns.
  auto saved = json::parse(test::read_file(f.settings_path()));
  ASSERT_TRUE(saved) << test::read_file(f.settings_path());
  EXPECT_EQ((*saved)["language"], "en");
  EXPECT_EQ((*saved)["map"]["zone_labels"], false);
  // While quitting, the main window's close is not turned into a hide.
  EXPECT_FALSE(on_window_event(*f.app, {"main", shell::WindowEventKind::CloseRequested}));
}

TEST(WindowEvents, ClosingMainHidesItAndTrimsItLater) {
  test::LogRecorder logs;
  LifeFixture f;
  ASSERT_TRUE(f.shell.create_window(test::visible_window("main")));
  f.webviews->registry.register_window("main", 7);
  // True means the app has dealt with the close itself by hiding the window; false lets the close
  // go ahead.
  EXPECT_TRUE(on_window_event(*f.app, {"main", shell::WindowEventKind::CloseRequested}));
  EXPECT_FALSE(f.shell.window("main")->visible);
  auto infos = logs.messages(log::Level::Info, "vaelmor_overlay_lib");
  EXPECT_NE(std::find(infos.begin(), infos.end(), "main window: hide (X to tray)"), infos.end());
  // The low-memory mark may be set after the handler has returned, so the test waits for it
  // instead of looking once.
  EXPECT_TRUE(test::eventually([&] { return f.shell.window("main")->memory_low; }));
}

TEST(WindowEvents, OtherWindowsCloseAndDestroyedOnesLeaveTheRegistry) {
  LifeFixture f;
  ASSERT_TRUE(f.shell.create_window(test::visible_window("minimap")));
  // Registered first, so that the empty lookup at the end shows that the Destroyed event removed
  // the entry.
  f.webviews->registry.register_window("minimap", 3);
  EXPECT_FALSE(on_window_event(*f.app, {"minimap", shell::WindowEventKind::CloseRequested}));
  // No window of this name was created; the close is still let through.
  EXPECT_FALSE(on_window_event(*f.app, {"vornpilot-login", shell::WindowEventKind::CloseRequested}));
  EXPECT_FALSE(on_window_event(*f.app, {"minimap", shell::WindowEventKind::Destroyed}));
  EXPECT_FALSE(f.webviews->registry.lookup("minimap"));
}

TEST(SecondInstance, ShowsTheMainWindow) {
  LifeFixture f;
  ASSERT_TRUE(f.shell.create_window(test::visible_window("main")));
  ASSERT_TRUE(f.shell.hide("main"));
  // Connects the shell's callback to the app's handler, as the test needs the whole path from a
  // second start to the visible window.
  f.shell.on_second_instance([&](const std::vector<std::string>& a, const std::string& cwd) {
    on_second_instance(*f.app, a, cwd);
  });
  f.shell.fire_second_instance({}, "/somewhere");
  EXPECT_TRUE(f.shell.window("main")->visible);
}

}  // namespace
}  // namespace vo::app
