/*
 * Checks how waypoint lists are read from and written to waypoints.json, using temporary folders
 * and a clock set by hand. A table drives the lenient read and compares both the loaded entries
 * and the verdict on the whole file. The fixture tests then follow one path: read_waypoints_file
 * yields a list and a StoredFile state, the state goes into a WaypointFile, and save uses it to
 * decide whether the old file is copied aside before it is replaced. The last tests make opens or
 * writes fail and check that the previous file survives.
 */
#include "src/overlay/waypoints.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include "tests/overlay/files_test_support.h"
#include "tests/support/full_match.h"
#include "tests/support/temp_dir.h"

namespace vo::overlay {
namespace {

namespace fs = std::filesystem;

// What a loaded waypoint is compared on.
struct Expect {
  std::string id, name;
  double x, y, z;
  std::optional<std::string> color, created;
};

// The size check comes first because the loop indexes both lists. ASSERT_EQ leaves just this
// helper, so the calling test goes on after a length mismatch.
void expect_waypoints(const std::vector<Waypoint>& got, const std::vector<Expect>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].id, want[i].id);
    EXPECT_EQ(got[i].name, want[i].name);
    EXPECT_EQ(got[i].x, want[i].x);
    EXPECT_EQ(got[i].y, want[i].y);
    EXPECT_EQ(got[i].z, want[i].z);
    EXPECT_EQ(got[i].color, want[i].color);
    EXPECT_EQ(got[i].created, want[i].created);
  }
}

struct LoadCase {
  std::string name;
  std::string file;  // empty: no file at all
  std::vector<Expect> expected;
  bool intact;
};
// GoogleTest finds this by argument lookup, so it must stay in the namespace of LoadCase; without
// it a failing case prints as raw bytes.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadWaypoints : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadWaypoints, ReadsLeniently) {
  test::TempDir dir;
  const auto& c = GetParam();
  if (!c.file.empty()) test::write_file(dir / "waypoints.json", c.file);
  expect_waypoints(load_waypoints(dir.path()), c.expected);
  EXPECT_EQ(waypoints_file_intact(dir / "waypoints.json"), c.intact);
}

// Intact means that no entry was lost, not that the text is what a save would write: an unknown px
// or a missing version is fine. Array entries hold id, name, x, y, then optional z, color and
// created, so 4 to 7 items load, while wp_5 with 3 and wp_6 with 8 are skipped and the file is not
// intact. A null passes for color but drops the entry for name or z. One byte that is not UTF-8
// loses the whole list.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadWaypoints,
    testing::Values(
        LoadCase{"no_file", "", {}, true}, LoadCase{"empty_list", R"({"waypoints": []})", {}, true},
        LoadCase{"without_version",
                 R"({"waypoints": [{"id": "wp_1", "name": "a", "x": 1, "y": 2.5, "z": 3, "color": "#f00",
                     "created": "2025-05-01T20:15:07+02:00"}]})",
                 {{"wp_1", "a", 1, 2.5, 3, "#f00", "2025-05-01T20:15:07+02:00"}},
                 true},
        LoadCase{"defaults_and_extra_members",
                 R"({"version": 1, "waypoints": [{"id": "wp_2", "x": 1, "y": 2, "px": 9, "color": null}]})",
                 {{"wp_2", "", 1, 2, 0, std::nullopt, std::nullopt}},
                 true},
        LoadCase{"array_forms",
                 R"({"waypoints": [["wp_3", "n", 1, 2], ["wp_4", "m", 1, 2, 3, "blue", null],
                                   ["wp_5", "n", 1], ["wp_6", "n", 1, 2, 3, null, null, 8]]})",
                 {{"wp_3", "n", 1, 2, 0, std::nullopt, std::nullopt}, {"wp_4", "m", 1, 2, 3, "blue", std::nullopt}},
                 false},
        LoadCase{"invalid_entries_skipped",
                 R"({"waypoints": [{"name": "no id", "x": 1, "y": 2}, {"id": "wp_a", "x": 1, "y": 2},
                     {"id": "wp_b", "y": 2}, {"id": "wp_c", "x": "1", "y": 2}, {"id": 5, "x": 1, "y": 2},
                     {"id": "wp_d", "x": 1, "y": 2, "z": null}, {"id": "wp_e", "x": 1, "y": 2, "color": 3},
                     {"id": "wp_f", "name": null, "x": 1, "y": 2}, "text", {"id": "wp_g", "x": 3, "y": 4}]})",
                 {{"wp_a", "", 1, 2, 0, std::nullopt, std::nullopt}, {"wp_g", "", 3, 4, 0, std::nullopt, std::nullopt}},
                 false},
        LoadCase{"duplicate_member_last_wins", R"({"waypoints": [{"id": "wp_1", "id": "wp_2", "x": 1, "y": 2}]})",
                 {{"wp_2", "", 1, 2, 0, std::nullopt, std::nullopt}},
                 true},
        LoadCase{"duplicate_ids_both_load",
                 R"({"waypoints": [{"id": "wp_1", "x": 1, "y": 2}, {"id": "wp_1", "x": 3, "y": 4}]})",
                 {{"wp_1", "", 1, 2, 0, std::nullopt, std::nullopt}, {"wp_1", "", 3, 4, 0, std::nullopt, std::nullopt}},
                 true},
        LoadCase{"top_level_array", R"([{"id": "wp_1", "x": 1, "y": 2}])", {}, false},
        LoadCase{"waypoints_not_an_array", R"({"waypoints": {"id": "wp_1"}})", {}, false},
        LoadCase{"does_not_parse", R"({"waypoints": [{"id": "wp_1", "x": 1, "y": 2})", {}, false},
        LoadCase{"not_utf8", "{\"waypoints\": [{\"id\": \"wp_\xff\", \"x\": 1, \"y\": 2}]}", {}, false}));

class WaypointStore : public testing::Test {
 protected:
  // The expected stamps and file names hold local time, so both the zone and the clock are pinned:
  // this instant reads 2025-05-01T20:15:07+02:00 in a waypoint and 20250501_201507 in the name of
  // a kept copy.
  void SetUp() override {
    test::use_test_time_zone();
    clock.set_unix_millis(test::kMay1st);
  }
  test::TempDir dir;
  test::ManualClock clock;

  // Matches on the prefix, so numbered copies ending in -2 are found too. Sorted because
  // directory_iterator gives entries in no specified order.
  std::vector<fs::path> set_aside_files() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with("waypoints.json.bad-")) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// Pins the stored text byte for byte. Members come out in alphabetical order, whole numbers keep a
// decimal part (-2 becomes -2.0), an absent color or created is written as null, and no line break
// follows the last brace.
TEST_F(WaypointStore, SavesSortedPrettyFile) {
  std::vector<Waypoint> list{{"wp_0000abcd", "Base", 1.5, -2, 0, "#ff0000", "2025-05-01T20:15:07+02:00"},
                             {"wp_1234beef", "", 3, 4, 5, std::nullopt, std::nullopt}};
  ASSERT_TRUE(WaypointFile(dir.path(), StoredFile::Missing, clock).save(list));
  EXPECT_EQ(test::read_file(dir / "waypoints.json"),
            "{\n"
            "  \"version\": 1,\n"
            "  \"waypoints\": [\n"
            "    {\n"
            "      \"color\": \"#ff0000\",\n"
            "      \"created\": \"2025-05-01T20:15:07+02:00\",\n"
            "      \"id\": \"wp_0000abcd\",\n"
            "      \"name\": \"Base\",\n"
            "      \"x\": 1.5,\n"
            "      \"y\": -2.0,\n"
            "      \"z\": 0.0\n"
            "    },\n"
            "    {\n"
            "      \"color\": null,\n"
            "      \"created\": null,\n"
            "      \"id\": \"wp_1234beef\",\n"
            "      \"name\": \"\",\n"
            "      \"x\": 3.0,\n"
            "      \"y\": 4.0,\n"
            "      \"z\": 5.0\n"
            "    }\n"
            "  ]\n"
            "}");
  expect_waypoints(load_waypoints(dir.path()), {{"wp_0000abcd", "Base", 1.5, -2, 0, "#ff0000", "2025-05-01T20:15:07+02:00"},
                                                {"wp_1234beef", "", 3, 4, 5, std::nullopt, std::nullopt}});
  EXPECT_TRUE(set_aside_files().empty());
}

TEST_F(WaypointStore, DirectFormKeepsDeclaredOrderWithNulls) {
  Waypoint w{"wp_1", "n", 1, 2, 0, std::nullopt, "2025-05-01T20:15:07+02:00"};
  EXPECT_EQ(json::write(waypoint_to_json(w)),
            R"({"id":"wp_1","name":"n","x":1.0,"y":2.0,"z":0.0,"color":null,"created":"2025-05-01T20:15:07+02:00"})");
  auto back = waypoint_from_json(json::parse(json::write(waypoint_to_json(w))).value());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->created, w.created);
  EXPECT_FALSE(back->color);
}

// Both waypoints get the same clock time, so their ids cannot differ by time. Eight hex digits
// give 2^32 values, which makes a chance match very unlikely.
TEST_F(WaypointStore, NewWaypointHasRandomIdAndStamp) {
  auto a = new_waypoint("  Mi posición ", 1, 2, 3, std::nullopt, clock);
  auto b = new_waypoint("x", 1, 2, 3, "#00ff00", clock);
  EXPECT_TRUE(test::full_match(a.id, "wp_[0-9a-f]{8}")) << a.id;
  EXPECT_TRUE(test::full_match(b.id, "wp_[0-9a-f]{8}")) << b.id;
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.name, "  Mi posición ");
  EXPECT_EQ(a.created, "2025-05-01T20:15:07+02:00");
  EXPECT_EQ(b.color, "#00ff00");
  EXPECT_EQ(a.z, 3);
}

// Case counts, so WP_1 removes nothing, like the unknown wp_3. The load lets two entries share an
// id, and removal takes out both.
TEST_F(WaypointStore, RemoveDropsEveryMatch) {
  std::vector<Waypoint> list{{"wp_1", "a", 0, 0, 0, {}, {}}, {"wp_2", "b", 0, 0, 0, {}, {}}, {"wp_1", "c", 0, 0, 0, {}, {}}};
  remove_waypoint_by_id(list, "wp_3");
  EXPECT_EQ(list.size(), 3u);
  remove_waypoint_by_id(list, "WP_1");
  EXPECT_EQ(list.size(), 3u);
  remove_waypoint_by_id(list, "wp_1");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "b");
}

// The save writes just what was loaded plus the new waypoint, so the old text has to be copied
// aside first, byte for byte, or the skipped parts would be lost.
TEST_F(WaypointStore, DamagedFileIsKeptBeforeTheFirstSave) {
  struct Case {
    std::string name, text;
  };
  for (const auto& c : std::vector<Case>{
           {"skipped_entry", R"({"waypoints": [{"id": "wp_1", "x": 1, "y": 2}, {"id": "wp_2", "x": "oops", "y": 2}]})"},
           {"does_not_parse", R"({"waypoints": [{"id": "wp_1", "x": 1,)"},
           {"top_level_array", R"([{"id": "wp_1", "x": 1, "y": 2}])"}}) {
    SCOPED_TRACE(c.name);
    // A folder for each case, since the clock reads the same in all three and a second copy in one
    // folder would get the suffix -2.
    test::TempDir fresh;
    test::write_file(fresh / "waypoints.json", c.text);
    LoadedWaypoints loaded = read_waypoints_file(fresh.path());
    EXPECT_EQ(loaded.stored, StoredFile::Damaged);
    WaypointFile file(fresh.path(), loaded.stored, clock);
    auto list = loaded.waypoints;
    list.push_back(new_waypoint("new", 5, 6, 0, std::nullopt, clock));
    test::LogRecorder logs;
    ASSERT_TRUE(file.save(list));
    const auto kept = fresh / "waypoints.json.bad-20250501_201507";
    EXPECT_EQ(test::read_file(kept), c.text);
    ASSERT_EQ(logs.warnings().size(), 1u);
    EXPECT_NE(logs.warnings()[0].find("waypoints.json.bad-20250501_201507"), std::string::npos);
    // The new waypoint has a random id, so the expectation is built from the saved list: two
    // entries for skipped_entry, one for each of the other cases.
    expect_waypoints(load_waypoints(fresh.path()), [&] {
      std::vector<Expect> e;
      for (const auto& w : list) e.push_back({w.id, w.name, w.x, w.y, w.z, w.color, w.created});
      return e;
    }());

    // The file is whole now: later saves set nothing aside.
    clock.set_unix_millis(test::kMay1st + 5000);
    // Five seconds on, another copy would be named 201512 instead of 201507, so checking that one
    // name shows whether a second copy was made.
    ASSERT_TRUE(file.save(list));
    EXPECT_FALSE(fs::exists(fresh / "waypoints.json.bad-20250501_201512"));
    clock.set_unix_millis(test::kMay1st);
  }
}

// Both copies fall on the same second; the taken name is left alone and the new copy gets -2 at
// its end.
TEST_F(WaypointStore, KeptCopiesNeverReplaceEachOther) {
  test::write_file(dir / "waypoints.json.bad-20250501_201507", "earlier");
  test::write_file(dir / "waypoints.json", "garbage");
  ASSERT_TRUE(WaypointFile(dir.path(), read_waypoints_file(dir.path()).stored, clock).save({}));
  EXPECT_EQ(test::read_file(dir / "waypoints.json.bad-20250501_201507"), "earlier");
  EXPECT_EQ(test::read_file(dir / "waypoints.json.bad-20250501_201507-2"), "garbage");
  EXPECT_EQ(set_aside_files().size(), 2u);
}

// An unknown member such as px does not count as damage. The load drops it, so the save writes the
// file without it and makes no copy.
TEST_F(WaypointStore, WholeFileIsOverwrittenWithoutCopy) {
  test::write_file(dir / "waypoints.json", R"({"version": 1, "waypoints": [{"id": "wp_1", "x": 1, "y": 2, "px": 4}]})");
  LoadedWaypoints loaded = read_waypoints_file(dir.path());
  EXPECT_EQ(loaded.stored, StoredFile::Intact);
  ASSERT_TRUE(WaypointFile(dir.path(), loaded.stored, clock).save(loaded.waypoints));
  EXPECT_TRUE(set_aside_files().empty());
  EXPECT_EQ(test::read_file(dir / "waypoints.json").find("px"), std::string::npos);
}

TEST_F(WaypointStore, SaveReportsTheFileError) {
  test::write_file(dir / "roaming", "a file, not a folder");
  auto r = WaypointFile(dir / "roaming", StoredFile::Missing, clock).save({});
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(test::read_file(dir / "roaming"), "a file, not a folder");
}


// Lowers the open-file limit so that the next open fails with "Too many open files", as
// when the descriptors of the process run out; restores it when it goes.
class NoFreeDescriptors {
 public:
  // dup returns the lowest free number. With 0, 1 and 2 open it gives 3, and a soft limit of 3
  // allows only numbers below 3, all taken, so the next open fails while descriptors already open
  // keep working. The limit holds for the whole process.
  NoFreeDescriptors() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    int lowest_free = ::dup(0);
    ::close(lowest_free);
    rlimit lowered = saved_;
    // The hard limit stays as saved, which lets the destructor raise the soft one again without
    // privileges.
    lowered.rlim_cur = static_cast<rlim_t>(lowest_free);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~NoFreeDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

const std::vector<Waypoint> kTwo{{"wp_0000abcd", "Base", 1.5, -2, 0, "#ff0000", "2025-05-01T20:15:07+02:00"},
                                 {"wp_1234beef", "", 3, 4, 5, std::nullopt, std::nullopt}};

// A file that was intact at load but cannot be opened during the save is not damage: the save
// fails with the system's message and makes no copy.
TEST_F(WaypointStore, ReadFailureDuringASaveLeavesTheFileInPlace) {
  ASSERT_TRUE(WaypointFile(dir.path(), StoredFile::Missing, clock).save(kTwo));
  const std::string before = test::read_file(dir / "waypoints.json");
  LoadedWaypoints loaded = read_waypoints_file(dir.path());
  ASSERT_EQ(loaded.stored, StoredFile::Intact);
  WaypointFile file(dir.path(), loaded.stored, clock);
  {
    // The block ends the shortage before the checks below, which have to open files themselves.
    NoFreeDescriptors none;
    auto r = file.save({kTwo[0]});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("Too many open files"), std::string::npos) << r.error();
  }
  EXPECT_EQ(test::read_file(dir / "waypoints.json"), before);
  EXPECT_TRUE(set_aside_files().empty());
  // Once descriptors are free again the next save goes through, still without a copy.
  ASSERT_TRUE(file.save({kTwo[0]}));
  EXPECT_EQ(load_waypoints(dir.path()).size(), 1u);
  EXPECT_TRUE(set_aside_files().empty());
}

// A failed open gives an empty list that says nothing about what is on disk, so saving over the
// file without a copy would lose both stored waypoints.
TEST_F(WaypointStore, FileUnreadableAtLoadIsKeptNotTakenForDamage) {
  ASSERT_TRUE(WaypointFile(dir.path(), StoredFile::Missing, clock).save(kTwo));
  const std::string before = test::read_file(dir / "waypoints.json");
  LoadedWaypoints loaded;
  {
    NoFreeDescriptors none;
    loaded = read_waypoints_file(dir.path());
  }
  EXPECT_EQ(loaded.stored, StoredFile::Unreadable);
  EXPECT_NE(loaded.error.find("Too many open files"), std::string::npos) << loaded.error;
  EXPECT_TRUE(loaded.waypoints.empty());
  EXPECT_EQ(test::read_file(dir / "waypoints.json"), before);

  // The first save keeps what could not be read before it writes the list it has.
  WaypointFile file(dir.path(), loaded.stored, clock);
  ASSERT_TRUE(file.save({kTwo[1]}));
  ASSERT_EQ(set_aside_files().size(), 1u);
  EXPECT_EQ(test::read_file(set_aside_files()[0]), before);
  EXPECT_EQ(load_waypoints(dir.path()).size(), 1u);
}

// One WaypointFile makes both saves, because it holds the state that a copy is still due. A failed
// copy must stop the save before the write and must not clear that state.
TEST_F(WaypointStore, FailedCopyLeavesTheDamagedFileAlone) {
  test::write_file(dir / "waypoints.json", "garbage");
  WaypointFile file(dir.path(), read_waypoints_file(dir.path()).stored, clock);
  {
    NoFreeDescriptors none;
    ASSERT_FALSE(file.save(kTwo));
  }
  EXPECT_EQ(test::read_file(dir / "waypoints.json"), "garbage");
  EXPECT_TRUE(set_aside_files().empty());
  // The copy is still owed: the next save makes it first.
  ASSERT_TRUE(file.save(kTwo));
  ASSERT_EQ(set_aside_files().size(), 1u);
  EXPECT_EQ(test::read_file(set_aside_files()[0]), "garbage");
}

TEST_F(WaypointStore, WriteKilledHalfWayKeepsThePreviousFile) {
  ASSERT_TRUE(WaypointFile(dir.path(), StoredFile::Missing, clock).save(kTwo));
  const std::string before = test::read_file(dir / "waypoints.json");
  // The write dies after half of the new text reached its temporary file.
  WriteTextFn dies = [](const fs::path& path, std::string_view text) -> std::expected<void, std::string> {
    // Adding with += puts the text straight onto the file name, giving waypoints.json.tmp beside
    // the real file; / would add a folder level.
    fs::path tmp = path;
    tmp += ".tmp";
    test::write_file(tmp, std::string(text.substr(0, text.size() / 2)));
    return std::unexpected(std::string("killed"));
  };
  std::vector<Waypoint> more = kTwo;
  more.push_back(new_waypoint("third", 7, 8, 9, std::nullopt, clock));
  WaypointFile failing(dir.path(), StoredFile::Intact, clock, dies);
  ASSERT_FALSE(failing.save(more));
  EXPECT_EQ(test::read_file(dir / "waypoints.json"), before);
  EXPECT_EQ(read_waypoints_file(dir.path()).stored, StoredFile::Intact);
  // The half-written temporary file is no obstacle to the next write.
  ASSERT_TRUE(WaypointFile(dir.path(), StoredFile::Intact, clock).save(more));
  EXPECT_EQ(load_waypoints(dir.path()).size(), 3u);
}

}  // namespace
}  // namespace vo::overlay
