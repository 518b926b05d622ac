// The built program, end to end: started under the headless shell (and once under the GTK
// shell when a display exists) with every per-user folder in a sandbox, driven over its
// standard input and read from its standard output, boot log and files.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include <algorithm>
#include <fstream>

#include "src/base/json.h"
#include "tests/e2e/program.h"

namespace vo::e2e {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::optional<json::Value> settings_on_disk(const Sandbox& box) {
  auto parsed = json::parse(read_text(box.roaming() / "settings.json"));
  if (!parsed) return std::nullopt;
  return *parsed;
}

void write_settings(const Sandbox& box, const std::string& text) {
  fs::create_directories(box.roaming());
  std::ofstream(box.roaming() / "settings.json") << text;
}

TEST(Headless, StartsLocksTheBasemapHidesToTrayAndQuitsWithTheLastPatchSaved) {
  Sandbox box;
  write_settings(box, R"({"map":{"basemap":"vornmaps_dark"}})");
  Program p({"--shell", "headless"}, headless_env(box), box.root / "cwd");

  ASSERT_TRUE(eventually([&] { return boot_has(box, "setup: complete"); }, kStart)) << read_text(box.boot_log());
  std::vector<std::string> want = {"setup: begin",          "setup: dirs ok",    "setup: showing main window",
                                   "setup: creating minimap", "setup: creating tray", "setup: complete"};
  std::vector<std::string> got;
  for (auto& l : boot_lines(box))
    if (std::find(want.begin(), want.end(), l) != want.end()) got.push_back(l);
  EXPECT_EQ(got, want);

  EXPECT_TRUE(p.wait_for("basemap locked to quarlen (was vornmaps_dark)", 5s));
  ASSERT_TRUE(eventually([&] {
    auto s = settings_on_disk(box);
    return s && (*s)["map"]["basemap"] == "quarlen";
  }, 10s));
  EXPECT_EQ(p.count("settings://changed"), 0u);

  p.send(R"({"close":"main"})");
  EXPECT_TRUE(p.wait_for("main window: hide (X to tray)", 10s));
  EXPECT_TRUE(p.wait_for(R"({"window":"main","visible":false})", 10s));

  // Patched and quit at once, well inside the saver's 1.2 s quiet period.
  p.send(R"({"id":1,"invoke":"patch_settings","window":"main","args":{"patch":{"language":"en","map":{"zone_labels":false}}}})");
  ASSERT_TRUE(p.wait_for(R"({"id":1,"ok":true)", 10s));
  // The tray menu follows the language.
  EXPECT_TRUE(p.wait_for(R"({"id":"show","text":"Mostrar ventana"},{"id":"quit","text":"Salir"})", 1s));
  EXPECT_TRUE(p.wait_for(R"({"tray":"menu","menu":[{"id":"show","text":"Show window"},{"id":"quit","text":"Quit"}]})", 10s));
  p.send(R"({"tray":"quit"})");
  auto code = p.wait_exit(20s);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0);
  auto saved = settings_on_disk(box);
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["language"], "en");
  EXPECT_EQ((*saved)["map"]["zone_labels"], false);
  EXPECT_EQ((*saved)["map"]["basemap"], "quarlen");
}

TEST(Headless, ALocalFolderThatCannotBeMadeAbortsWithExitCodeOne) {
  Sandbox box;
  std::ofstream(box.root / "blocker") << "a file where the local folder must go";
  auto env = headless_env(box);
  env["LOCALAPPDATA"] = (box.root / "blocker").string();
  Program p({"--shell", "headless"}, env, box.root / "cwd");
  auto code = p.wait_exit(kStart);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 1);
  auto box_line = p.wait_for(R"({"dialog":"message")", 1s);
  ASSERT_TRUE(box_line);
  auto dialog = json::parse(*box_line);
  ASSERT_TRUE(dialog);
  EXPECT_EQ((*dialog)["title"], "Vaelmor Corvan Overlay - Error");
  EXPECT_TRUE((*dialog)["text"].get<std::string>().starts_with("Vaelmor Corvan Overlay\n\nNo se pudo iniciar la app:\n"));
  bool run_error = false;
  for (auto& l : boot_lines(box)) run_error |= l.starts_with("run error: ");
  EXPECT_TRUE(run_error) << read_text(box.boot_log());
  EXPECT_FALSE(boot_has(box, "setup: dirs ok"));
}

TEST(Headless, SecondLaunchHandsItsLinkToTheRunningInstance) {
  Sandbox box;
  const std::string code = "e2eSecretCode42";
  Program first({"--shell", "headless"}, headless_env(box), box.root / "cwd");
  ASSERT_TRUE(eventually([&] { return boot_has(box, "setup: complete"); }, kStart));
  first.send(R"({"close":"main"})");
  ASSERT_TRUE(first.wait_for(R"({"window":"main","visible":false})", 10s));

  Program second({"--shell", "headless", "vaelmorcorvan-map://auth?code=" + code}, headless_env(box), box.root / "cwd");
  auto second_code = second.wait_exit(20s);
  ASSERT_TRUE(second_code) << "the second launch kept running";
  EXPECT_EQ(*second_code, 0);
  EXPECT_EQ(second.count(R"("created":true)"), 0u);  // it opened no window

  EXPECT_TRUE(first.wait_for(R"({"window":"main","visible":true})", 10s));
  // No sign-in of this run waits for the link: its code is not exchanged.
  EXPECT_TRUE(first.wait_for("deep-link auth ignored: no sign-in pending", 10s));

  first.send(R"({"tray":"quit"})");
  ASSERT_EQ(first.wait_exit(20s), 0);
  for (auto* p : {&first, &second})
    for (auto& l : p->lines()) EXPECT_EQ(l.find(code), std::string::npos) << l;
  EXPECT_EQ(read_text(box.boot_log()).find(code), std::string::npos);
}

TEST(Headless, LinksWithoutCodeOrTokenChangeNothing) {
  Sandbox box;
  auto env = headless_env(box);
  env["VAELMOR_VORNPILOT_URL"] = "http://127.0.0.1:1";  // the token check finds no service
  Program p({"--shell", "headless"}, env, box.root / "cwd");
  ASSERT_TRUE(eventually([&] { return boot_has(box, "setup: complete"); }, kStart));
  // A handed-over launch (the shell's own line for it): the link itself shows nothing and
  // starts nothing; only the second launch brings the window to the front.
  p.send(R"({"launch":["vaelmorcorvan-map://open?view=map"]})");
  p.send(R"({"launch":["vaelmorcorvan-map://x?token=tokTOK1"]})");
  // No token sign-in was begun in this run: the link is ignored, the service never asked.
  EXPECT_TRUE(p.wait_for("deep-link token login ignored: no sign-in pending", 20s));
  // One show for the neutral launch, two for the token launch (the link and the launch); the
  // last may be logged just after the failure line.
  EXPECT_TRUE(eventually([&] { return p.count("main window: show") >= 3; }, 10s));
  EXPECT_EQ(p.count("main window: show"), 3u);
  EXPECT_EQ(p.count("deep-link auth failed"), 0u);
  EXPECT_EQ(p.count("deep-link token login failed"), 0u);
  for (auto& l : p.lines()) EXPECT_EQ(l.find("tokTOK1"), std::string::npos) << l;
  p.send(R"({"tray":"quit"})");
  EXPECT_EQ(p.wait_exit(20s), 0);
}

TEST(Headless, AQuitSignalAlsoWritesThePendingSave) {
  Sandbox box;
  Program p({"--shell", "headless"}, headless_env(box), box.root / "cwd");
  ASSERT_TRUE(eventually([&] { return boot_has(box, "setup: complete"); }, kStart));
  p.send(R"({"id":1,"invoke":"patch_settings","window":"main","args":{"patch":{"number_format":"eu"}}})");
  ASSERT_TRUE(p.wait_for(R"({"id":1,"ok":true)", 10s));
  p.signal(SIGTERM);
  ASSERT_EQ(p.wait_exit(20s), 0);
  auto saved = settings_on_disk(box);
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["number_format"], "eu");
}

std::map<std::string, std::string> gtk_env(const Sandbox& box) {
  auto env = box.env();
  env["VAELMOR_REPLAY"] = kUnset;
  env["VAELMOR_UPDATE_URL"] = "off";
  // The desktop libraries (fontconfig, GTK) keep caches for the life of the process.
  env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=0";
  return env;
}

// The desktop shell under the test runner's display: start-up completes, a second launch
// with a sign-in link is handed to the running instance and ends, and a quit signal ends
// the program with exit code 0.
TEST(Gtk, StartsTakesASecondLaunchAndQuitsOnSignal) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  Sandbox box;
  Program p({"--shell", "gtk"}, gtk_env(box), box.root / "cwd");
  ASSERT_TRUE(eventually([&] { return boot_has(box, "setup: complete"); }, 90s)) << read_text(box.boot_log());
  EXPECT_EQ(p.count("running headless"), 0u) << "the desktop shell did not start";

  const std::string code = "gtkSecretCode77";
  Program second({"--shell", "gtk", "vaelmorcorvan-map://auth?code=" + code}, gtk_env(box), box.root / "cwd");
  EXPECT_EQ(second.wait_exit(30s), 0);
  EXPECT_TRUE(p.wait_for("main window: show", 10s));
  EXPECT_TRUE(p.wait_for("deep-link auth ignored: no sign-in pending", 10s));

  p.signal(SIGTERM);
  auto exit_code = p.wait_exit(30s);
  ASSERT_TRUE(exit_code);
  EXPECT_EQ(*exit_code, 0);
  for (auto* prog : {&p, &second})
    for (auto& l : prog->lines()) EXPECT_EQ(l.find(code), std::string::npos) << l;
}

}  // namespace
}  // namespace vo::e2e
