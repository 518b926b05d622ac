/*
 * Checks how the shared application state is put together from the data folders, how a settings
 * save travels from the live document to disk, and what survives a full disk. The fixture builds
 * the state without its saver thread, so a test can take queued messages off the channel by hand.
 * The saver test and the full-disk run leave the threads on and flush before they read the files.
 * The environments point both data bases into a temporary folder, and a file that is to shape the
 * state must be there before the build.
 */
#include "src/app/app_state.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "src/app/data_dirs.h"
#include "src/app/settings_patch.h"
#include "tests/app/app_test_support.h"
#include "tests/support/fake_shell.h"
#include "tests/support/temp_dir.h"

namespace vo::app {
namespace {
namespace fs = std::filesystem;
using json::Value;

// The order of the members matters: env and roaming build their paths from tmp, so tmp has to come
// first. The state receives env and clock as raw pointers, so the fixture must outlive it; the
// tests declare the fixture before the state for that reason.
struct StateFixture {
  test::TempDir tmp;
  test::FakeEnvironment env{{{"APPDATA", (tmp / "r").string()}, {"LOCALAPPDATA", (tmp / "l").string()}}};
  test::ManualClock clock;
  fs::path roaming = tmp / "r" / "VaelmorCorvanOverlay";

  std::unique_ptr<AppState> build() {
    AppStateConfig c;
    c.env = &env;
    c.clock = &clock;
    // With no thread draining the channel, a message sent by request_settings_save stays in
    // settings_tx until the test takes it out.
    c.start_saver_thread = false;
    return build_app_state(std::move(c));
  }
};

// Each field falls back on its own, so one unusable value leaves the others alone. Minutes are
// turned into seconds: 15 becomes 900 and 0.5 becomes 30.
TEST(TrackerSettings, ReadFromTheDocumentWithFallbacks) {
  struct Row {
    const char* name;
    const char* trail;  // the `trail` group, or "absent"
    // Filled in the order gap seconds, jump metres, node metres, trail enabled.
    TrackerSettings expected;
  };
  const std::vector<Row> rows = {
      {"defaults", R"({"enabled":true,"break_after_minutes":15,"break_after_metres":200,"min_node_distance_m":5})",
       {900, 200, 5, true}},
      {"no group", "absent", {900, 200, 5, true}},
      {"group not an object", "5", {900, 200, 5, true}},
      {"fractional minutes", R"({"break_after_minutes":0.5})", {30, 200, 5, true}},
      {"minutes as text", R"({"break_after_minutes":"15"})", {900, 200, 5, true}},
      {"no range checks", R"({"break_after_metres":-1.5,"min_node_distance_m":0})", {900, -1.5, 0, true}},
      {"enabled as text counts as true", R"({"enabled":"no"})", {900, 200, 5, true}},
      {"disabled", R"({"enabled":false})", {900, 200, 5, false}},
  };
  for (const auto& r : rows) {
    Value doc = Value::object();
    // "absent" leaves the key out altogether, while the row "5" stores a group of the wrong type;
    // both must end at the defaults. The parse result is dereferenced at once, so a row has to
    // hold valid JSON.
    if (std::string(r.trail) != "absent") doc["trail"] = *json::parse(r.trail);
    TrackerSettings t = tracker_settings(doc);
    EXPECT_DOUBLE_EQ(t.gap_seconds, r.expected.gap_seconds) << r.name;
    EXPECT_DOUBLE_EQ(t.jump_metres, r.expected.jump_metres) << r.name;
    EXPECT_DOUBLE_EQ(t.node_metres, r.expected.node_metres) << r.name;
    EXPECT_EQ(t.trail_enabled, r.expected.trail_enabled) << r.name;
  }
}

TEST(AppState, FirstStartWithEmptyFolders) {
  StateFixture f;
  auto state = f.build();
  EXPECT_EQ(state->settings.copy(), default_settings());
  // A build with no stored settings uses the defaults in memory and leaves settings.json
  // uncreated.
  EXPECT_FALSE(fs::exists(f.roaming / "settings.json"));
  // The hotkeys do get written during the build, into the separate VaelmorOverlay folder rather
  // than the one that holds the settings.
  EXPECT_EQ(*json::parse(test::read_file(f.tmp / "r" / "VaelmorOverlay" / "hotkeys.json")), default_settings()["hotkeys"]);
  state->trail_writer.with([&](const std::optional<overlay::TrailWriter>& w) {
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->path().parent_path(), f.roaming / "trails");
    EXPECT_TRUE(w->path().filename().string().starts_with("trail_"));
    // The writer has picked its name by now, but building the state alone must not leave an empty
    // trail file behind.
    EXPECT_FALSE(fs::exists(w->path()));
  });
  EXPECT_TRUE(state->waypoints.copy().empty());
  EXPECT_FALSE(state->previous_trail.copy().has_value());
  state->position.with([](const core::MovementTracker& t) {
    EXPECT_DOUBLE_EQ(t.gap_seconds(), 900);
    EXPECT_FALSE(t.last_sample().has_value());
    EXPECT_TRUE(t.segments().empty());
    EXPECT_EQ(t.calibration(), core::default_calibration());
  });
  // The count starts at the build and follows the injected clock, so 2.5 seconds by hand give
  // exactly 2.5.
  f.clock.advance(2.5);
  EXPECT_DOUBLE_EQ(state->seconds_since_start(), 2.5);
}

TEST(AppState, StoredValuesShapeTheState) {
  StateFixture f;
  // The group is incomplete on purpose: break_after_metres is missing, and the 200 expected below
  // comes from the default for that single field.
  test::write_file(f.roaming / "settings.json",
                   R"({"trail":{"enabled":false,"break_after_minutes":0.5,"min_node_distance_m":2}})");
  // An empty file is enough to count as the previous trail, since the name and the folder decide.
  test::write_file(f.roaming / "trails" / "trail_20240101_101010.jsonl", "");
  test::write_file(f.roaming / "waypoints.json",
                   R"({"version":1,"waypoints":[{"id":"wp_0000abcd","name":"home","x":1.0,"y":2.0,"z":3.0}]})");
  auto state = f.build();
  // A disabled trail leaves the optional writer empty, yet the movement tracker still takes its
  // limits from the same group.
  EXPECT_FALSE(state->trail_writer.with([](const auto& w) { return w.has_value(); }));
  state->position.with([](const core::MovementTracker& t) {
    EXPECT_DOUBLE_EQ(t.gap_seconds(), 30);
    EXPECT_DOUBLE_EQ(t.jump_metres(), 200);
    EXPECT_DOUBLE_EQ(t.node_metres(), 2);
  });
  EXPECT_EQ(state->previous_trail.copy(), f.roaming / "trails" / "trail_20240101_101010.jsonl");
  auto wps = state->waypoints.copy();
  ASSERT_EQ(wps.size(), 1u);
  EXPECT_EQ(wps[0].name, "home");
}

TEST(AppState, BasemapSourceAndCalibration) {
  struct Row {
    const char* name;
    const char* map;  // the `map` group
    core::MapSource expected;
  };
  const std::vector<Row> rows = {
      {"default", R"({"basemap":"quarlen"})", core::MapSource::Quarlen},
      {"dark", R"({"basemap":"vornmaps_dark"})", core::MapSource::VornmapsDark},
      {"light", R"({"basemap":"vornmaps_light"})", core::MapSource::VornmapsLight},
      {"number", R"({"basemap":7})", core::MapSource::Quarlen},
      {"other case", R"({"basemap":"VORNMAPS_DARK"})", core::MapSource::Quarlen},
      {"missing", R"({})", core::MapSource::Quarlen},
      {"group not an object", R"("vornmaps_dark")", core::MapSource::Quarlen},
  };
  // One state serves all rows, because the basemap and its calibration are worked out from the
  // live settings on each call and need no rebuild.
  StateFixture f;
  auto state = f.build();
  for (const auto& r : rows) {
    // The whole group is replaced, so a key from one row cannot leak into the next.
    state->settings.with([&](Value& s) { s["map"] = *json::parse(r.map); });
    EXPECT_EQ(current_basemap_source(*state), r.expected) << r.name;
    // Calibration has to follow the resolved source, not the raw text: the row with 7 falls back
    // to Quarlen and must get Quarlen's calibration too.
    EXPECT_EQ(current_calibration(*state), core::calibration_for_source(r.expected)) << r.name;
  }
}

TEST(AppState, SaveRequestSendsACopyAndNeverBlocks) {
  StateFixture f;
  auto state = f.build();
  state->settings.with([](Value& s) { s["language"] = "en"; });
  request_settings_save(*state);
  // The live document changes after the request. Receiving "en" below, not "es", proves that the
  // message carries its own copy.
  state->settings.with([](Value& s) { s["language"] = "es"; });
  auto m = state->settings_tx->try_receive();
  ASSERT_TRUE(m && m->document);
  EXPECT_EQ((*m->document)["language"], "en");
  // With the saver gone the copy is dropped without a fuss.
  state->settings_tx->close();
  // A closed channel must make this call return normally, and nothing may be left to receive
  // afterwards.
  request_settings_save(*state);
  EXPECT_FALSE(state->settings_tx->try_receive().has_value());
}

TEST(AppState, SaverThreadAndFlush) {
  test::TempDir tmp;
  test::FakeEnvironment env({{"APPDATA", (tmp / "r").string()}, {"LOCALAPPDATA", (tmp / "l").string()}});
  // start_saver_thread and the clock keep their defaults here, so a real thread does the writing.
  AppStateConfig c;
  c.env = &env;
  auto state = build_app_state(std::move(c));
  state->settings.with([](Value& s) { s["language"] = "en"; });
  request_settings_save(*state);
  // The file is read straight after this call, so a successful flush has to mean that the
  // requested document is already on disk.
  ASSERT_TRUE(state->flush_settings());
  auto stored = json::parse(test::read_file(tmp / "r" / "VaelmorCorvanOverlay" / "settings.json"));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ((*stored)["language"], "en");
}

// Runs in a child process: the data folders on a 256 KiB tmpfs of a mount namespace of its
// own, filled up; a settings patch and a new waypoint are made while nothing can be written,
// then space comes back and the program quits. What the files hold then is copied to `out`.
[[noreturn]] void full_disk_run(const fs::path& mnt, const fs::path& out) {
  // Results leave the child as files, since its exit code carries too little. The out folder lies
  // outside the small mount, so notes can be written even while that mount is full.
  auto note = [&](const char* name, const std::string& text) { test::write_file(out / name, text); };
  auto skip = [&](const std::string& why) {
    // Leaving with code 0 keeps the exit check of the parent satisfied; the note is what makes the
    // parent report a skip.
    note("skipped", why + ": " + std::strerror(errno));
    std::_Exit(0);
  };
  // The order of these three calls matters: the namespace comes first, then its mounts are made
  // private so that nothing spreads back to the host, and only then is the small tmpfs mounted.
  if (::unshare(CLONE_NEWNS) != 0) skip("unshare");
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) skip("private mounts");
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k") != 0) skip("tmpfs");
  {
    test::FakeEnvironment env({{"APPDATA", (mnt / "r").string()}, {"LOCALAPPDATA", (mnt / "l").string()}});
    AppStateConfig c;
    c.env = &env;  // the saver threads run, on the system clock
    auto state = build_app_state(std::move(c));
    test::FakeShell shell;
    const fs::path roaming = mnt / "r" / "VaelmorCorvanOverlay";
    int fd = ::open((mnt / "fill").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string block(4096, 'x');
    // Whole blocks are written until one fails, then single bytes use up what is left of the last
    // page, so not even a tiny file finds room.
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
    (void)patch_settings(*state, shell, Value{{"language", "en"}});
    // The list is changed before the save is requested, so a saver that reacts at once already
    // sees the new waypoint.
    state->waypoints.with([](std::vector<overlay::Waypoint>& list) {
      list.push_back(overlay::Waypoint{"wp_0000abcd", "camp", 1, 2, 0, std::nullopt, std::nullopt});
    });
    state->waypoint_saver.request();
    std::this_thread::sleep_for(std::chrono::milliseconds(1700));  // both writes were tried by now
    note("while-full", test::read_file(roaming / "settings.json") + "\n" + test::read_file(roaming / "waypoints.json"));
    // Space has to come back before the flush, which is the attempt expected to store both
    // changes.
    fs::remove(mnt / "fill");
    (void)state->flush_saves();  // the quit path
    // The state is gone before the files are read, so the notes show what a finished program
    // leaves behind.
    state.reset();
    note("settings.json", test::read_file(roaming / "settings.json"));
    note("waypoints.json", test::read_file(roaming / "waypoints.json"));
  }
  // Ends the child without running destructors or exit handlers that belong to the test process it
  // came from.
  std::_Exit(0);
}

// A full disk costs no change: what the user did meanwhile is written once space is back.
TEST(AppState, ChangesMadeWhileTheDiskIsFullAreOnDiskAfterQuitting) {
  test::TempDir tmp;
  // Both folders must exist beforehand: one is the mount point, the other receives the notes.
  fs::create_directories(tmp / "mnt");
  fs::create_directories(tmp / "out");
  EXPECT_EXIT(full_disk_run(tmp / "mnt", tmp / "out"), ::testing::ExitedWithCode(0), "");
  // Looked at before the other files, because a skipped run never wrote them.
  if (fs::exists(tmp / "out" / "skipped")) GTEST_SKIP() << "no tmpfs here: " << test::read_file(tmp / "out" / "skipped");
  // The writes really met a full disk.
  EXPECT_EQ(test::read_file(tmp / "out" / "while-full").find("wp_0000abcd"), std::string::npos);
  auto settings = json::parse(test::read_file(tmp / "out" / "settings.json"));
  ASSERT_TRUE(settings.has_value()) << test::read_file(tmp / "out" / "settings.json");
  EXPECT_EQ((*settings)["language"], "en");
  auto waypoints = json::parse(test::read_file(tmp / "out" / "waypoints.json"));
  ASSERT_TRUE(waypoints.has_value());
  // Exactly one entry: repeated save attempts must not store the waypoint twice.
  ASSERT_EQ((*waypoints)["waypoints"].size(), 1u);
  EXPECT_EQ((*waypoints)["waypoints"][0]["id"], "wp_0000abcd");
}

}  // namespace
}  // namespace vo::app
