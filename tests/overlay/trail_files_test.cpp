/*
 * Tests writing a trail as JSON lines and reading it back as segments of points. A writer takes
 * its path from the clock when it is made, opens the file with the first line it writes, and
 * reports failures to the log, not to the caller. The reader splits points at break lines, skips
 * lines it cannot use and drops segments with a single point; the previous trail is found by file
 * name alone. Paths and lines hold local time, so the zone and the clock must be set before a
 * writer is made.
 */
#include "src/overlay/trail_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "src/base/json.h"

#include "tests/overlay/files_test_support.h"
#include "tests/support/temp_dir.h"

namespace vo::overlay {
namespace {

namespace fs = std::filesystem;
using test::kMay1st;

// Fixes the zone and the start time before each test, so that the stamp 20250501_201507 and the
// offset +02:00 can be written out as constants. googletest builds a new fixture object for each
// test, so the folder and the clock are not shared between them.
class TrailFiles : public testing::Test {
 protected:
  void SetUp() override {
    test::use_test_time_zone();
    clock.set_unix_millis(kMay1st);
  }
  test::TempDir dir;
  test::ManualClock clock;
};

TEST_F(TrailFiles, PathIsStampedAndCreatesNothing) {
  // Making the writer only works out the path, in local time: 18:15:07 UTC becomes 201507. The
  // trails folder and the file appear with the first line, so a run that writes nothing leaves
  // nothing behind.
  auto writer = trail_file_path(dir.path(), clock);
  EXPECT_EQ(writer.path(), dir.path() / "trails" / "trail_20250501_201507.jsonl");
  EXPECT_FALSE(writer.is_open());
  EXPECT_FALSE(fs::exists(dir.path() / "trails"));
}

TEST_F(TrailFiles, WritesSortedCompactLines) {
  auto writer = trail_file_path(dir.path(), clock);
  trail_write_break(writer);
  trail_write_point(writer, -231654.353, 52099.0, 0.0);
  clock.set_unix_millis(kMay1st + 61000);
  // NaN has no JSON form and is written as null, while the line itself is kept. The clock step of
  // 61 seconds takes the stamp from 20:15:07 to 20:16:08.
  trail_write_point(writer, 1.5, std::numeric_limits<double>::quiet_NaN(), -0.25);
  EXPECT_TRUE(writer.is_open());
  EXPECT_EQ(test::read_file(writer.path()),
            "{\"break\":true,\"t\":\"2025-05-01T20:15:07+02:00\"}\n"
            "{\"t\":\"2025-05-01T20:15:07+02:00\",\"x\":-231654.353,\"y\":52099.0,\"z\":0.0}\n"
            "{\"t\":\"2025-05-01T20:16:08+02:00\",\"x\":1.5,\"y\":null,\"z\":-0.25}\n");
}

// The line functions must give exactly the bytes of json::write for the same object, key order and
// number format included. The rows hold the values where two formatters are likely to differ:
// quotes and control characters, 1e21, negative zero, the smallest double 5e-324 and infinity.
TEST(TrailLines, SameBytesAsTheJsonWriter) {
  struct Case {
    std::string time;
    double x, y, z;
  };
  for (const Case& c : std::vector<Case>{{"2025-05-01T20:15:07+02:00", -231654.353, 52099, 0},
                                         {"with \"quotes\" and \\", 1e21, -0.0, 5e-324},
                                         {"tab\tand \x01 and \xc3\xa9", std::numeric_limits<double>::infinity(), 1, 2},
                                         {"", 0.1, 0.2, 0.3}}) {
    SCOPED_TRACE(c.time);
    json::Value point = json::Value::object();
    point["t"] = c.time;
    point["x"] = c.x;
    point["y"] = c.y;
    point["z"] = c.z;
    EXPECT_EQ(trail_point_line(c.time, c.x, c.y, c.z), json::write(point));
    json::Value brk = json::Value::object();
    brk["break"] = true;
    brk["t"] = c.time;
    EXPECT_EQ(trail_break_line(c.time), json::write(brk));
  }
}

TEST_F(TrailFiles, TimeTextFollowsTheClockWithinAndAcrossSeconds) {
  auto writer = trail_file_path(dir.path(), clock);
  trail_write_point(writer, 1, 2, 3);
  // The start time has no milliseconds, so 999 more still show 20:15:07 and 1000 more show
  // 20:15:08.
  clock.set_unix_millis(kMay1st + 999);  // the same second
  trail_write_point(writer, 1, 2, 3);
  clock.set_unix_millis(kMay1st + 1000);
  // The writer is moved while its file is open. The break must land in that same file and carry
  // the new second, so the move has to take along the open file and leave no old time text in use.
  TrailWriter moved = std::move(writer);
  trail_write_break(moved);
  EXPECT_EQ(test::read_file(moved.path()),
            "{\"t\":\"2025-05-01T20:15:07+02:00\",\"x\":1.0,\"y\":2.0,\"z\":3.0}\n"
            "{\"t\":\"2025-05-01T20:15:07+02:00\",\"x\":1.0,\"y\":2.0,\"z\":3.0}\n"
            "{\"break\":true,\"t\":\"2025-05-01T20:15:08+02:00\"}\n");
}

TEST_F(TrailFiles, SameSecondRunsShareOneFile) {
  {
    // The block closes the first writer. The clock stands still, so the second one gets the same
    // path and must append, or the first point would be lost. No break lies between the runs, and
    // their points join into one segment.
    auto first = trail_file_path(dir.path(), clock);
    trail_write_point(first, 1000, 2000, 0);
  }
  auto second = trail_file_path(dir.path(), clock);
  trail_write_point(second, 3000, 4000, 0);
  auto segments = read_trail_segments(second.path());
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0], (core::TrailSegment{{1000, 2000}, {3000, 4000}}));
}

TEST_F(TrailFiles, FailedFolderIsLoggedAndRetriedByTheNextLine) {
  test::LogRecorder logs;
  // A plain file in the place of the folder makes it impossible to create the folder, so the first
  // line fails before anything is open.
  test::write_file(dir.path() / "trails", "in the way");
  auto writer = trail_file_path(dir.path(), clock);
  trail_write_point(writer, 1, 2, 3);
  EXPECT_FALSE(writer.is_open());
  ASSERT_EQ(logs.warnings().size(), 1u);
  EXPECT_TRUE(logs.warnings()[0].starts_with("vaelmor_overlay_lib::store trail write failed: ")) << logs.warnings()[0];

  fs::remove(dir.path() / "trails");
  // Each line tries to open the file again while it is closed. The line that failed is not kept
  // for later: the file ends up with the second point alone.
  trail_write_point(writer, 4, 5, 6);
  EXPECT_TRUE(writer.is_open());
  EXPECT_EQ(logs.warnings().size(), 1u);
  EXPECT_EQ(test::read_file(writer.path()), "{\"t\":\"2025-05-01T20:15:07+02:00\",\"x\":4.0,\"y\":5.0,\"z\":6.0}\n");
}

TEST_F(TrailFiles, FailedWriteKeepsTheFileOpen) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  test::LogRecorder logs;
  auto writer = trail_file_path(dir.path(), clock);
  fs::create_directories(dir.path() / "trails");
  // On Linux /dev/full can be opened but refuses each write as if the disk were full. The link
  // puts it at the writer's own path, so opening succeeds and writing fails.
  fs::create_symlink("/dev/full", writer.path());
  trail_write_point(writer, 1, 2, 3);
  trail_write_break(writer);
  EXPECT_TRUE(writer.is_open());
  // Both lines give a warning of their own, and a failed write does not close the file, unlike a
  // failed open, which leaves the writer closed.
  ASSERT_EQ(logs.warnings().size(), 2u);
  EXPECT_NE(logs.warnings()[1].find("trail write failed: "), std::string::npos);
}

struct ReadCase {
  std::string name;
  std::string text;
  core::TrailSegments expected;
};
// googletest finds this function through the argument's namespace and prints the case name in
// place of the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class TrailReader : public testing::TestWithParam<ReadCase> {};

TEST_P(TrailReader, ReadsSegments) {
  test::TempDir dir;
  const auto& c = GetParam();
  test::write_file(dir / "trail.jsonl", c.text);
  EXPECT_EQ(read_trail_segments(dir / "trail.jsonl"), c.expected);
}

// These lines carry less and less: the second has whole numbers and no z, the third has no t
// either. All of them are valid points, as the reader needs just a numeric x and y.
const std::string P1 = R"({"t":"a","x":1.0,"y":2.0,"z":0.0})";
const std::string P2 = R"({"t":"a","x":3,"y":4})";
const std::string P3 = R"({"x":5.5,"y":-6})";
const std::string BRK = R"({"break":true,"t":"a"})";

// A segment needs two points to be kept, so a lone point before a break or at the end of the file
// vanishes. A skipped line does not end a segment: the points around it join. Two values on one
// line lose the whole line, both points included. Blanks around a line are trimmed, Unicode ones
// such as U+00A0 too. An invalid UTF-8 byte is different from a junk line: it empties the result
// for the whole file.
INSTANTIATE_TEST_SUITE_P(
    Table, TrailReader,
    testing::Values(
        ReadCase{"two_segments", BRK + "\n" + P1 + "\n" + P2 + "\n" + BRK + "\n" + P2 + "\n" + P3 + "\n",
                 {{{1, 2}, {3, 4}}, {{3, 4}, {5.5, -6}}}},
        ReadCase{"single_point_segments_are_lost", P1 + "\n" + BRK + "\n" + BRK + "\n" + P2 + "\n" + P3 + "\n" + BRK +
                                                       "\n" + P1 + "\n",
                 {{{3, 4}, {5.5, -6}}}},
        ReadCase{"break_false_is_a_point", P1 + "\n" + R"({"break":false,"x":7,"y":8})" + "\n",
                 {{{1, 2}, {7, 8}}}},
        ReadCase{"break_not_boolean_is_a_point", P1 + "\n" + R"({"break":"yes","x":7,"y":8})" + "\n",
                 {{{1, 2}, {7, 8}}}},
        ReadCase{"string_coordinate_skipped", P1 + "\n" + R"({"x":"7","y":8})" + "\n" + P2 + "\n",
                 {{{1, 2}, {3, 4}}}},
        ReadCase{"null_coordinate_skipped", P1 + "\n" + R"({"x":null,"y":8})" + "\n" + P2 + "\n", {{{1, 2}, {3, 4}}}},
        ReadCase{"crlf_blanks_and_empty_lines", "  " + P1 + " \r\n\r\n\t\n\u00a0" + P2 + "\u2003\r\n",
                 {{{1, 2}, {3, 4}}}},
        ReadCase{"last_line_without_line_feed", P1 + "\n" + P2, {{{1, 2}, {3, 4}}}},
        ReadCase{"junk_lines_skipped", P1 + "\nnot json\n[1,2]\n42\n{\"x\":1}\n" + P2 + "\n", {{{1, 2}, {3, 4}}}},
        ReadCase{"two_values_on_one_line_skipped", P1 + "\n" + P2 + P3 + "\n" + P2 + "\n", {{{1, 2}, {3, 4}}}},
        ReadCase{"not_utf8", P1 + "\n" + P2 + "\n\xff\n", {}}, ReadCase{"empty", "", {}}));

// The writer's own lines are read without the JSON parser; every near miss of that form must
// still read as the parser reads it.
TEST(TrailReaderFile, WritersOwnFormAndItsNearMissesReadAsTheParserReadsThem) {
  // This known point (1, 2) goes before and after each tested line. A skipped line then leaves one
  // segment of two points, a usable one gives three, and a break leaves two single points, which
  // are dropped.
  const std::string a = R"({"t":"2025-05-01T20:15:07+02:00","x":1.0,"y":2.0,"z":0.0})";
  struct Case {
    std::string line;
    std::optional<core::TrailNode> node;  // none: no point (skipped, or a break)
  };
  const std::vector<Case> cases = {
      {R"({"t":"2025-05-01T20:15:07+02:00","x":-231654.353,"y":52099.0,"z":0.0})", core::TrailNode{-231654.353, 52099}},
      {R"({"t":"x","x":1e21,"y":-0.0,"z":5e-324})", core::TrailNode{1e21, -0.0}},
      {R"({"t":"x","x":1E+2,"y":2.5e-1,"z":0})", core::TrailNode{100, 0.25}},
      {R"({"t":"a\"b","x":1.0,"y":2.0,"z":0.0})", core::TrailNode{1, 2}},      // an escape: the parser
      {R"({"t":"x","x":null,"y":2.0,"z":0.0})", std::nullopt},                     // not a number
      {R"({"t":"x","x":01,"y":2.0,"z":0.0})", std::nullopt},                       // not JSON
      {R"({"t":"x","x":1.,"y":2.0,"z":0.0})", std::nullopt},
      {R"({"t":"x","x":.5,"y":2.0,"z":0.0})", std::nullopt},
      {R"({"t":"x","x":+1,"y":2.0,"z":0.0})", std::nullopt},
      {R"({"t":"x","x":inf,"y":2.0,"z":0.0})", std::nullopt},
      {R"({"t":"x","x":1e999,"y":2.0,"z":0.0})", std::nullopt},                    // as the parser has it
      {R"({"t":"x","x":1.0,"y":2.0,"z":0.0,"x":9.0})", core::TrailNode{9, 2}},     // duplicate: last wins
      {R"({"t":"x","x":1.0,"y":2.0,"z":0.0}x)", std::nullopt},
      {R"({"t":"x","x":1.0,"y":2.0})", core::TrailNode{1, 2}},                     // no altitude
      {R"({"t":"x", "x":1.0,"y":2.0,"z":0.0})", core::TrailNode{1, 2}},            // spaced
      {R"({"break":true,"t":"x"})", std::nullopt},
      {R"({"break":true,"t":"x"} )", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    test::TempDir dir;
    const fs::path file = dir / "trail.jsonl";
    test::write_file(file, a + "\n" + c.line + "\n" + a + "\n");
    // What the parser makes of the line decides what must come out.
    core::TrailSegments want;
    auto v = json::parse(c.line);
    // Only a boolean true makes a break. The order of the checks matters: the key is looked up
    // only after the line has parsed, is an object and contains it.
    const bool is_break = v && v->is_object() && v->contains("break") && (*v)["break"] == true;
    if (is_break) {
      want = {};  // two single-point segments
    } else {
      core::TrailSegment seg{{1, 2}};
      if (v && v->is_object() && v->contains("x") && v->contains("y") && (*v)["x"].is_number() &&
          (*v)["y"].is_number())
        seg.emplace_back((*v)["x"].get<double>(), (*v)["y"].get<double>());
      seg.emplace_back(1, 2);
      want = {seg};
    }
    EXPECT_EQ(read_trail_segments(file), want);
    // The result above was compared with the parser; here the parser's own point, the middle one
    // of three, is compared with the table. Rows without a node rest on the first comparison
    // alone.
    if (c.node) {
      ASSERT_EQ(want.size(), 1u);
      ASSERT_EQ(want[0].size(), 3u);
      EXPECT_EQ(want[0][1], *c.node);
    }
  }
}

TEST(TrailReaderFile, MissingFileIsEmpty) {
  test::TempDir dir;
  // A missing file reads like an empty one, with no segments and no error.
  EXPECT_TRUE(read_trail_segments(dir / "nope.jsonl").empty());
}

TEST(TrailNames, TestBytesAndCase) {
  struct Case {
    const char* name;
    bool ok;
  };
  // Prefix and suffix must match byte for byte, with nothing before or after them. What stands
  // between is not checked, so trail_.jsonl passes with no stamp at all.
  for (const auto& c : std::vector<Case>{{"trail_20250501_201507.jsonl", true},
                                         {"trail_.jsonl", true},
                                         {"Trail_20250501_201507.jsonl", false},
                                         {"trail_20250501_201507.JSONL", false},
                                         {"trail_20250501_201507.jsonl.tmp", false},
                                         {"xtrail_1.jsonl", false}}) {
    EXPECT_EQ(is_trail_file_name(c.name), c.ok) << c.name;
  }
}

TEST(PreviousTrail, TakesTheGreatestName) {
  test::TempDir dir;
  EXPECT_FALSE(find_previous_trail(dir.path()));  // no trails folder
  fs::create_directories(dir / "trails");
  EXPECT_FALSE(find_previous_trail(dir.path()));  // empty folder
  // The stamp runs from year to second in fixed width, so the greatest name is the latest trail:
  // 20250501_201507 beats 20250430_235959. The two names from 2099 would win if upper and lower
  // case were treated alike.
  for (const char* name : {"trail_20250501_201507.jsonl", "trail_20250430_235959.jsonl", "Trail_20991231_000000.jsonl",
                           "trail_20991231_000000.JSONL", "notes.txt"})
    test::write_file(dir / "trails" / name, "");
  fs::create_directories(dir / "trails" / "trail_20250101_000000.jsonl");  // folders are not told apart
  test::write_file(dir / "trails" / "trail_\xff.jsonl", "");                // not Unicode: passed over
  // The byte 0xff sorts after the digits, so that name would win if it were not passed over. The
  // folder is dated January and loses to the May file by name.
  auto found = find_previous_trail(dir.path());
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, dir.path() / "trails" / "trail_20250501_201507.jsonl");
}

TEST_F(TrailFiles, WrittenTrailReadsBack) {
  auto writer = trail_file_path(dir.path(), clock);
  trail_write_break(writer);
  trail_write_point(writer, 100, 200, 1);
  trail_write_point(writer, 300, 400, 1);
  trail_write_break(writer);
  // Infinity cannot be a JSON number, so the reader skips this line. The break before it still
  // counts, and the second segment starts at (600, 700).
  trail_write_point(writer, 500, std::numeric_limits<double>::infinity(), 1);
  trail_write_point(writer, 600, 700, 1);
  trail_write_point(writer, 800, 900, 1);
  auto found = find_previous_trail(dir.path());
  ASSERT_TRUE(found);
  EXPECT_EQ(read_trail_segments(*found), (core::TrailSegments{{{100, 200}, {300, 400}}, {{600, 700}, {800, 900}}}));
}

}  // namespace
}  // namespace vo::overlay
