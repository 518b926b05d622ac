// The position road end to end: a replay file named by VAELMOR_REPLAY goes through the
// pipeline into log lines, "position://update" events and this run's trail file.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <functional>

#include "src/base/json.h"
#include "tests/e2e/program.h"
#include "tests/support/full_match.h"
#include "tests/support/temp_dir.h"

namespace vo::e2e {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::split_lines;

// Runs the program on a replay file and checks where the samples come out: the log, the position
// events and the trail folder, or none of these when the file cannot be read. Every sandbox is
// given an older trail before the program starts, so that a file added by the run, or a change to
// the old one, shows. The listing is sorted because directory order is unspecified, and a folder
// that cannot be opened gives an empty list, which the callers' size checks catch.
std::vector<fs::path> trail_files(const Sandbox& box) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(box.roaming() / "trails", ec)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// The 2020 stamp sorts before that of a current run, which is what lets the test tell the two
// files apart by position.
constexpr const char* kOldTrail = "trail_20200101_000000.jsonl";
const std::string kOldTrailText = "{\"t\":\"2020-01-01T00:00:00+00:00\",\"x\":1.0,\"y\":2.0,\"z\":3.0}\n";

void write_old_trail(const Sandbox& box) {
  fs::create_directories(box.roaming() / "trails");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // program starts.
  std::ofstream(box.roaming() / "trails" / kOldTrail, std::ios::binary) << kOldTrailText;
}

TEST(HeadlessReplay, ThreeSamplesReachTheLogTheWindowsAndANewTrailFile) {
  Sandbox box;
  write_old_trail(box);
  const fs::path replay = box.root / "replay.txt";
  // Five lines with mixed CRLF and LF endings, of which three are samples: neither a comment,
  // indented or not, nor a trailing carriage return may disturb the parsing.
  std::ofstream(replay, std::ios::binary) << "# recorded at the river\r\n"
                                             "100000 200000 500\r\n"
                                             "   # an indented comment\n"
                                             "101000 200000 500\n"
                                             "102000 200500 600\n";
  auto env = headless_env(box);
  env["VAELMOR_REPLAY"] = replay.string();
  Program p({"--shell", "headless"}, env, box.root / "cwd");
  ASSERT_TRUE(eventually([&] { return boot_has(box, "setup: complete"); }, kStart)) << read_text(box.boot_log());
  auto started = std::chrono::steady_clock::now();

  // 1.5 s before the first sample, 1.2 s after each: about 5.1 s in all.
  ASSERT_TRUE(p.wait_for("replay finished", 12s));
  auto took = std::chrono::steady_clock::now() - started;
  // With one pause of 1.2 s missing the run would take about 3.9 s and fall under this bound.
  EXPECT_GT(took, 4s);
  EXPECT_LT(took, 10s);

  std::vector<std::string> samples;
  // Cutting at the marker drops whatever the log puts before it, so the texts can be compared
  // whole and in order.
  for (const auto& l : p.lines())
    if (auto at = l.find("replay sample: "); at != std::string::npos) samples.push_back(l.substr(at));
  EXPECT_EQ(samples, (std::vector<std::string>{"replay sample: 100000 200000 500", "replay sample: 101000 200000 500",
                                               "replay sample: 102000 200500 600"}));

  std::vector<std::pair<double, double>> updates;
  for (const auto& l : p.lines()) {
    if (l.find(R"({"event":"position://update")") != 0) continue;
    auto v = json::parse(l);
    ASSERT_TRUE(v) << l;
    updates.emplace_back((*v)["payload"]["xCm"].get<double>(), (*v)["payload"]["yCm"].get<double>());
  }
  // Equality of the whole list also fails on a repeated, missing or reordered update. Whole
  // numbers of this size are exact as doubles, so no tolerance is needed.
  EXPECT_EQ(updates, (std::vector<std::pair<double, double>>{{100000, 200000}, {101000, 200000}, {102000, 200500}}));

  // This run's file beside the old one, which stays as it was.
  auto files = trail_files(box);
  ASSERT_EQ(files.size(), 2u);  // in name order: the old one first
  EXPECT_EQ(files[0].filename(), kOldTrail);
  EXPECT_EQ(read_text(files[0]), kOldTrailText);
  EXPECT_TRUE(test::full_match(files[1].filename().string(), R"(trail_\d{8}_\d{6}\.jsonl)"))
      << files[1];
  // The program is still running here, so the records must have reached the file by the time the
  // replay is logged as finished, not just at exit.
  std::string text = read_text(files[1]);
  ASSERT_TRUE(text.ends_with("\n")) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);
  auto lines = split_lines(text);
  const std::string stamp = R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}[+-]\d{2}:\d{2})";
  // A run opens its trail with a break record, so three samples make four lines. Coordinates keep
  // a decimal part even when whole: 100000 is written as 100000.0.
  std::vector<std::string> patterns = {
      R"(\{"break":true,"t":")" + stamp + R"("\})",
      R"(\{"t":")" + stamp + R"(","x":100000\.0,"y":200000\.0,"z":500\.0\})",
      R"(\{"t":")" + stamp + R"(","x":101000\.0,"y":200000\.0,"z":500\.0\})",
      R"(\{"t":")" + stamp + R"(","x":102000\.0,"y":200500\.0,"z":600\.0\})",
  };
  // This has to stop the test on a mismatch, since the loop below uses the index of a line to pick
  // its pattern.
  ASSERT_EQ(lines.size(), patterns.size()) << text;
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_TRUE(test::full_match(lines[i], patterns[i])) << lines[i];

  p.send(R"({"tray":"quit"})");
  EXPECT_EQ(p.wait_exit(20s), 0);
}

TEST(HeadlessReplay, AFileThatCannotBeReadIsLoggedAndWritesNoTrail) {
  // The path is built by a function because each case runs in a sandbox of its own, which does not
  // exist yet when the table is filled.
  struct Case {
    std::string name;
    std::function<fs::path(const Sandbox&)> make;  // the replay path
    std::string reason;                             // the system's text after the path
  };
  const std::vector<Case> cases = {
      {"missing", [](const Sandbox& b) { return b.root / "no-such-replay.txt"; }, "No such file or directory"},
      {"not UTF-8",
       [](const Sandbox& b) {
         auto f = b.root / "latin1.txt";
         // In UTF-8 the byte ED must be followed by a continuation byte, and "o" is not one. The
         // valid sample before it must not be replayed either: the file is refused as a whole.
         std::ofstream(f, std::ios::binary) << "100000 200000 500\n# r\xEDo\n";
         return f;
       },
       "stream did not contain valid UTF-8"},
      {"a folder",
       [](const Sandbox& b) {
         fs::create_directories(b.root / "replay-dir");
         return b.root / "replay-dir";
       },
       "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    write_old_trail(box);
    auto env = headless_env(box);
    fs::path replay = c.make(box);
    env["VAELMOR_REPLAY"] = replay.string();
    Program p({"--shell", "headless"}, env, box.root / "cwd");
    ASSERT_TRUE(eventually([&] { return boot_has(box, "setup: complete"); }, kStart)) << read_text(box.boot_log());
    auto line = p.wait_for("replay: cannot read ", 10s);
    ASSERT_TRUE(line);
    // The wait matched just the opening words; this checks that the path and the reason follow
    // them.
    EXPECT_NE(line->find(fmt::format("replay: cannot read {}: {}", replay.string(), c.reason)), std::string::npos)
        << *line;
    // Past the time the first sample of a readable file would have taken.
    p.send(R"({"wait_ms":2000})");
    p.send(R"({"tray":"quit"})");
    EXPECT_EQ(p.wait_exit(20s), 0);
    // Counted after the exit, when no further output can arrive.
    EXPECT_EQ(p.count("replay sample"), 0u);
    EXPECT_EQ(p.count("replay finished"), 0u);
    EXPECT_EQ(p.count(R"("event":"position://update")"), 0u);
    auto files = trail_files(box);
    // Not even a trail holding a lone break record may be left behind.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename(), kOldTrail);
  }
}

}  // namespace
}  // namespace vo::e2e
