// The built program against hostile data: nesting deep enough to overflow a recursive reader
// or writer, on standard input and in settings.json; stored files of the wrong kind; a data
// folder that cannot be made.
#include <gtest/gtest.h>

#include <fstream>

#include "src/base/json.h"
#include "tests/e2e/program.h"
#include "tests/support/wrong_kind_files.h"

namespace vo::e2e {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Two levels give "[[]]". The brackets balance, so the text is well-formed JSON and depth is the
// one thing wrong with it.
std::string nested_arrays(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

// Waits for the answer line of `id` and parses it.
std::optional<json::Value> answer(Program& p, int id) {
  // The closing comma separates id 1 from id 10. Answers may be fetched in any order, because
  // wait_for searches from the first line collected.
  auto line = p.wait_for("{\"id\":" + std::to_string(id) + ",", 30s);
  if (!line) return std::nullopt;
  auto v = json::parse(*line);
  if (!v) return std::nullopt;
  return *v;
}

// Ends a test by the tray's quit entry and checks for a normal exit, so a crash during shutdown
// also fails the test.
void quit(Program& p) {
  p.send(R"({"tray":"quit"})");
  EXPECT_EQ(p.wait_exit(20s), 0);
}

TEST(HostileData, DeeplyNestedLinesOnStandardInputAreAnsweredAndTheProgramGoesOn) {
  Sandbox box;
  Program p({"--shell", "headless"}, headless_env(box), box.root / "cwd");
  ASSERT_TRUE(eventually([&] { return boot_has(box, "setup: complete"); }, kStart)) << read_text(box.boot_log());

  // 100,000 levels make 200,000 brackets, far beyond the 256 levels named in the refusal.
  const std::string deep = nested_arrays(100'000);
  // As a whole line, as the arguments of a command and as the payload of a page event.
  p.send(deep);
  // The three closing braces end patch, args and the line itself, so the text is complete apart
  // from its depth.
  p.send(R"({"id":1,"invoke":"patch_settings","window":"main","args":{"patch":{"x":)" + deep + "}}}");
  p.send(R"({"id":2,"emit":"page://x","window":"main","payload":)" + deep + "}");
  // The line cannot be read, so not even its id: each gets an error line without one.
  const std::string refusal = R"({"error":"malformed input line: nesting deeper than 256 levels"})";
  // One refusal is due for each of the three lines sent; the count is printed if it never settles
  // at three.
  EXPECT_TRUE(eventually([&] { return p.count(refusal) == 3; }, 30s)) << p.count(refusal);

  // A normal request afterwards shows that the input loop survived, and the missing "x" shows that
  // the refused patch left no trace in the settings.
  p.send(R"({"id":3,"invoke":"get_settings","window":"main"})");
  auto settings = answer(p, 3);
  ASSERT_TRUE(settings) << "the program did not go on";
  EXPECT_EQ((*settings)["ok"], true);
  EXPECT_FALSE((*settings)["value"].contains("x"));
  quit(p);
}

TEST(HostileData, DeeplyNestedSettingsFileStartsWithDefaultsAndIsKept) {
  Sandbox box;
  // The language sits outside the deep member. Getting "es" back instead of "en" shows that the
  // whole file was set aside, not just its minimap part.
  const std::string text = R"({"language":"en","minimap":)" + nested_arrays(100'000) + "}";
  fs::create_directories(box.roaming());
  std::ofstream(box.roaming() / "settings.json") << text;
  Program p({"--shell", "headless"}, headless_env(box), box.root / "cwd");
  ASSERT_TRUE(eventually([&] { return boot_has(box, "setup: complete"); }, kStart)) << read_text(box.boot_log());

  p.send(R"({"id":1,"invoke":"get_settings","window":"main"})");
  auto a = answer(p, 1);
  ASSERT_TRUE(a);
  EXPECT_EQ((*a)["value"]["language"], "es");
  EXPECT_EQ((*a)["value"]["minimap"]["size_px"], 260);

  // The rejected file must survive under a name starting with "settings.json.bad-", with its text
  // unchanged, so the user's data is not lost when defaults take over.
  bool kept = false;
  for (const auto& e : fs::directory_iterator(box.roaming()))
    kept |= e.path().filename().string().starts_with("settings.json.bad-") && read_text(e.path()) == text;
  EXPECT_TRUE(kept);
  quit(p);
}

TEST(HostileData, StoredFilesOfTheWrongKindStartWithDefaults) {
  // Opening a FIFO for reading can block until a writer comes, and /dev/zero has no end, so a
  // plain read of either could hang the start. Each kind gets its own sandbox and process.
  for (auto kind : {test::WrongKind::Fifo, test::WrongKind::DevZeroLink}) {
    Sandbox box;
    // hotkeys.json lies in a sibling of the roaming folder, so its path is built from the sandbox
    // root.
    const std::vector<fs::path> stored = {box.roaming() / "settings.json", box.roaming() / "waypoints.json",
                                          box.root / "appdata" / "VaelmorOverlay" / "hotkeys.json"};
    for (const auto& f : stored) test::make_wrong_kind(f, kind);
    Program p({"--shell", "headless"}, headless_env(box), box.root / "cwd");
    ASSERT_TRUE(eventually([&] { return boot_has(box, "setup: complete"); }, kStart))
        << test::wrong_kind_name(kind) << ": the start hangs\n" << read_text(box.boot_log());
    p.send(R"({"id":1,"invoke":"get_settings","window":"main"})");
    // Both requests go out before either answer is read; the ids tell the answers apart.
    p.send(R"({"id":2,"invoke":"list_waypoints","window":"main"})");
    auto settings = answer(p, 1);
    auto waypoints = answer(p, 2);
    ASSERT_TRUE(settings && waypoints) << test::wrong_kind_name(kind);
    EXPECT_EQ((*settings)["value"]["hotkeys"]["toggle_minimap"], "Ctrl+Shift+M");
    EXPECT_EQ((*waypoints)["value"], json::Value::array());
    quit(p);
  }
}

TEST(HostileData, TheFatalBoxNamesTheFolderItCouldNotUse) {
  Sandbox box;
  // A regular file where a folder is expected makes creating anything beneath it fail with "Not a
  // directory", the reason looked for in the dialog text below.
  std::ofstream(box.root / "blocker") << "a file where the local folder must go";
  auto env = headless_env(box);
  env["LOCALAPPDATA"] = (box.root / "blocker").string();
  Program p({"--shell", "headless"}, env, box.root / "cwd");
  ASSERT_TRUE(p.wait_exit(kStart));
  // The process has already ended here; the second allows the reader thread to drain what is left
  // in the pipe.
  auto box_line = p.wait_for(R"({"dialog":"message")", 1s);
  ASSERT_TRUE(box_line);
  auto dialog = json::parse(*box_line);
  ASSERT_TRUE(dialog);
  EXPECT_NE((*dialog)["text"].get<std::string>().find("No se pudo iniciar la app:\n" +
                                                      (box.root / "blocker" / "VaelmorCorvanOverlay").string() +
                                                      ": Not a directory"),
            std::string::npos)
      << (*dialog)["text"];
}

}  // namespace
}  // namespace vo::e2e
