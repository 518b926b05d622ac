/*
 * Checks how a recorded list of positions is played back: the text is cut into lines, lines that
 * read as a position are applied at a set pace, and the outcome is logged. Sleeping on the test
 * clock only moves its time, so pauses can be compared exactly without a real wait. The later
 * tests send the same kind of file through the whole position pipeline and look at the window
 * events and the trail file.
 */
#include "src/replay/replay.h"

#include <gtest/gtest.h>

#include <thread>

#include "src/base/json.h"
#include "tests/position/road_support.h"

namespace vo::replay {
namespace {

using namespace std::chrono_literals;
using test::write_file;

constexpr const char* kTarget = "vaelmor_overlay_lib::replay";

TEST(ReplayLines, CommentsBlanksLineEndsAndWhiteSpace) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string_view> lines;
  };
  // The returned lines are views, compared while the case that owns the text is still alive. The
  // multi-byte spaces are trimmed whole; their literal is split because a hex escape would
  // otherwise take the digit 1 after it into itself.
  const std::vector<Case> cases = {
      {"line feeds", "a\nb\nc", {"a", "b", "c"}},
      {"carriage return and line feed", "a\r\nb\r\n", {"a", "b"}},
      {"comments and blanks", "# head\n\n   \nx\n#y\n", {"x"}},
      {"indented comment", "  \t# note\nz", {"z"}},
      {"surrounding blanks", "  150000 250000 \t\n", {"150000 250000"}},
      {"unicode spaces", "\xE3\x80\x80" "1 2" "\xC2\xA0", {"1 2"}},
      {"a hash inside the line", "1 # 2", {"1 # 2"}},
      {"empty text", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(replay_lines(c.text), c.lines) << c.what;
}

struct Run : ::testing::Test {
  test::TempDir dir;
  test::ManualClock clock;
  test::LogRecorder logs;
  // One call of the apply function, with the clock's time at that moment, so the pace can be
  // checked per position.
  struct Applied {
    double x, y, z, at;
  };
  std::vector<Applied> applied;
  ApplyFn apply = [this](double x, double y, double z) { applied.push_back({x, y, z, clock.monotonic_seconds()}); };
};

TEST_F(Run, AppliesEachPositionAtItsPaceAndLogsIt) {
  auto file = dir / "road.txt";
  // Two comments drop out and four lines remain, with both kinds of line end. Labels and commas
  // around the numbers are accepted, and a missing third number is read as 0.
  write_file(file,
             "# recorded on the coast\r\n"
             "Lat: 150000 Long: 250000 Alt: 3000\r\n"
             "   # second comment\n"
             "150600 250000\n"
             "not a position\n"
             "151200.5, 250000, 10\n");
  const double start = clock.monotonic_seconds();
  run_replay(file, clock, apply);

  ASSERT_EQ(applied.size(), 3u);
  EXPECT_EQ(applied[0].x, 150000);
  EXPECT_EQ(applied[0].z, 3000);
  EXPECT_EQ(applied[1].z, 0);
  EXPECT_EQ(applied[2].x, 151200.5);
  EXPECT_NEAR(applied[0].at - start, 1.5, 1e-9);
  EXPECT_NEAR(applied[1].at - start, 2.7, 1e-9);
  // The line that is no position still costs its pause.
  EXPECT_NEAR(applied[2].at - start, 5.1, 1e-9);
  // 1500 ms before the first line, then 1200 ms after each of the four lines, the last one
  // included. The lines fall at 1.5, 2.7, 3.9 and 5.1 s, and the one at 3.9 s applies nothing.
  EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{1500ms, 1200ms, 1200ms, 1200ms, 1200ms}));

  EXPECT_EQ(logs.messages(log::Level::Info, kTarget),
            (std::vector<std::string>{"replay sample: 150000 250000 3000", "replay sample: 150600 250000 0",
                                      "replay sample: 151200.5 250000 10", "replay finished"}));
}

TEST_F(Run, UnreadableFilesLogTheReasonAndApplyNothing) {
  // The first line is a valid position and the bad bytes come after it, yet nothing may be
  // applied: the whole text is checked before playback begins.
  auto bad_utf8 = dir / "bad.txt";
  write_file(bad_utf8, "150000 250000\n\xFF\xFE\n");
  struct Case {
    std::filesystem::path path;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {dir / "missing.txt", "No such file or directory"},
      {bad_utf8, "stream did not contain valid UTF-8"},
      {dir.path(), "Is a directory"},
  };
  for (const auto& c : cases) {
    test::LogRecorder local;
    run_replay(c.path, clock, apply);
    EXPECT_EQ(local.messages(log::Level::Error, kTarget),
              (std::vector<std::string>{"replay: cannot read " + c.path.string() + ": " + c.reason}));
    EXPECT_TRUE(local.messages(log::Level::Info, kTarget).empty());
  }
  EXPECT_TRUE(applied.empty());
  EXPECT_TRUE(clock.sleeps().empty());
}

// The replay thread over the real pipeline: three samples reach the windows and the trail file.
TEST(ReplayThread, FeedsThePipelineAndWritesTheTrailFile) {
  test::RoadWorld world;
  test::LogRecorder logs;
  auto file = world.dir / "replay.txt";
  write_file(file, "# one\n# two\n150000 250000 3000\n150600 250000 3000\n151200 250000 3000\n");
  position::PositionContext ctx{*world.state, world.shell, {}};
  replay_thread(ctx, file);

  EXPECT_EQ(world.events("position://update").size(), 3u);
  auto lines = world.trail_lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].starts_with("{\"break\":true,"));
  for (size_t i = 1; i < 4; ++i) {
    auto v = json::parse(lines[i]);
    ASSERT_TRUE(v) << lines[i];
    EXPECT_EQ((*v)["x"], 150000.0 + 600.0 * static_cast<double>(i - 1));
  }
  EXPECT_EQ(logs.messages(log::Level::Info, kTarget).back(), "replay finished");
}

TEST(ReplayThread, UnreadableFileWritesNoTrail) {
  test::RoadWorld world;
  position::PositionContext ctx{*world.state, world.shell, {}};
  replay_thread(ctx, world.dir / "nothing-here.txt");
  EXPECT_TRUE(world.trail_files().empty());
  EXPECT_TRUE(world.shell.emitted().empty());
}

TEST(ReplayThread, StartsOnAThreadOfItsOwn) {
  test::RoadWorld world;
  test::LogRecorder logs;
  auto file = world.dir / "replay.txt";
  write_file(file, "150000 250000\n");
  position::PositionContext ctx{*world.state, world.shell, {}};
  ASSERT_TRUE(start_replay(ctx, file));
  // The state's clock does not really sleep, so the thread ends at once.
  for (int i = 0; i < 500 && logs.messages(log::Level::Info, kTarget).size() < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(logs.messages(log::Level::Info, kTarget),
            (std::vector<std::string>{"replay sample: 150000 250000 0", "replay finished"}));
  EXPECT_EQ(world.events("position://update").size(), 1u);
}

}  // namespace
}  // namespace vo::replay
