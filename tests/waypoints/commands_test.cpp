#include "src/waypoints/commands.h"

#include <gtest/gtest.h>

#include "core/calibration.h"
#include "src/overlay/trail_files.h"
#include "tests/commands/commands_support.h"

namespace vo::test {
namespace {

namespace fs = std::filesystem;

// Feeds one fix at altitude 0 into the tracker. A test that needs a trail calls it repeatedly with
// a rising t, as with 1 and then 2 below.
void place_player(CommandWorld& w, double x, double y, double t = 1) {
  w.state->position.with([&](core::MovementTracker& tr) { tr.tracker_update(x, y, 0, t); });
}

// Reads the list back from disk, not from memory, so it proves the command saved. Text that
// doesn't parse gives an empty value, and the caller's size or field check then fails.
json::Value file_waypoints(CommandWorld& w) {
  auto v = json::parse(read_file(w.roaming() / "waypoints.json"));
  return v ? (*v)["waypoints"] : json::Value();
}

// Matches the full event name, so other events a command may emit don't disturb the count.
size_t count_events(CommandWorld& w, const std::string& name) {
  size_t n = 0;
  for (auto& e : w.shell.emitted()) n += e.event == name;
  return n;
}

TEST(WaypointCommandsTest, AddHereNeedsAPositionButAlwaysCounts) {
  CommandWorld w;
  EXPECT_EQ(w.call("add_waypoint_here", R"({"name":"camp"})").text, "null");
  // The counter goes up even though the call answered null and stored nothing, which is why it
  // reads 2 after the one successful add below.
  EXPECT_EQ(w.state->features.value("waypoint_add").value(), 1u);
  EXPECT_TRUE(w.shell.emitted().empty());
  EXPECT_FALSE(fs::exists(w.roaming() / "waypoints.json"));

  w.state->position.with([](core::MovementTracker& t) { t.tracker_update(150000, 250000, 321, 1); });
  json::Value wp = parsed(w.call("add_waypoint_here", R"({"name":" camp "})"));
  // The name is kept exactly as given, surrounding blanks included.
  EXPECT_EQ(wp["name"], " camp ");
  EXPECT_EQ(wp["z"], 321.0);
  EXPECT_TRUE(wp["color"].is_null());
  // Eleven characters is the length of ids like wp_00000001 used further down: three for the
  // prefix and eight after it.
  EXPECT_EQ(wp["id"].get<std::string>().size(), 11u);
  EXPECT_EQ(w.state->features.value("waypoint_add").value(), 2u);
  EXPECT_EQ(count_events(w, "waypoints://changed"), 1u);
  EXPECT_EQ(file_waypoints(w).size(), 1u);
}

TEST(WaypointCommandsTest, AddAtPixelAnywhereWithZeroAltitude) {
  CommandWorld w;
  Answer a = w.call("add_waypoint_at_pixel", R"({"px":-50000,"py":90000,"name":"far"})");
  json::Value wp = parsed(a);
  // Searching backwards from position 0 can only match at the start, so this is a prefix check. It
  // also pins id as the first key written.
  EXPECT_EQ(a.text.rfind(R"({"id":)", 0), 0u);
  core::WorldPoint expect = core::pixel_to_world(core::default_calibration(), -50000, 90000);
  EXPECT_DOUBLE_EQ(wp["x"].get<double>(), expect.x_cm);
  EXPECT_DOUBLE_EQ(wp["y"].get<double>(), expect.y_cm);
  EXPECT_EQ(wp["z"], 0.0);
  EXPECT_EQ(file_waypoints(w)[0]["id"], wp["id"]);
  auto events = w.shell.emitted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "waypoints://changed");
  // The event carries no waypoint data, only the fact that something changed.
  EXPECT_EQ(events[0].payload_json, "null");
}

TEST(WaypointCommandsTest, PointThatIsNotFiniteIsRefusedAndAddsNothing) {
  CommandWorld w;
  // 1e308 is still a finite double (the limit is about 1.8e308), so the arguments themselves are
  // valid numbers. It's the world position worked out from them that is refused, tried once on
  // each axis.
  for (const char* args : {R"({"px":1e308,"py":2,"name":"far"})", R"({"px":1,"py":-1e308,"name":"far"})"}) {
    SCOPED_TRACE(args);
    Answer a = w.call("add_waypoint_at_pixel", args);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "waypoint position is not a finite point");
  }
  EXPECT_EQ(w.call("list_waypoints").text, "[]");
  EXPECT_TRUE(w.shell.emitted().empty());
  EXPECT_FALSE(fs::exists(w.roaming() / "waypoints.json"));
  // A finite point still goes in, and the file never holds a null coordinate.
  parsed(w.call("add_waypoint_at_pixel", R"({"px":1,"py":2,"name":"near"})"));
  json::Value stored = file_waypoints(w);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_TRUE(stored[0]["x"].is_number() && stored[0]["y"].is_number()) << stored;
}

TEST(WaypointCommandsTest, RenameRecolourAndDeleteByExactId) {
  CommandWorld w;
  std::string id = parsed(w.call("add_waypoint_at_pixel", R"({"px":1,"py":2,"name":"a"})"))["id"];
  std::string before = read_file(w.roaming() / "waypoints.json");
  // Drops the event of the add above, so the final count covers only the edits.
  w.shell.clear_emitted();

  // An unknown id is answered with false, not with an error, and the file stays identical to the
  // byte.
  EXPECT_EQ(w.call("rename_waypoint", R"({"id":"wp_nothere","name":"b"})").text, "false");
  EXPECT_EQ(w.call("set_waypoint_color", R"({"id":"wp_nothere","color":"#fff"})").text, "false");
  EXPECT_EQ(w.call("delete_waypoint", R"({"id":"wp_nothere"})").text, "false");
  EXPECT_EQ(read_file(w.roaming() / "waypoints.json"), before);
  EXPECT_TRUE(w.shell.emitted().empty());
  // Unlike the add counter, this one doesn't move when nothing was deleted.
  EXPECT_EQ(w.state->features.value("waypoint_delete").value(), 0u);

  EXPECT_EQ(w.call("rename_waypoint", json::write(json::Value{{"id", id}, {"name", ""}})).text, "true");
  EXPECT_EQ(w.call("set_waypoint_color", json::write(json::Value{{"id", id}, {"color", "#abcdef"}})).text, "true");
  EXPECT_EQ(file_waypoints(w)[0]["color"], "#abcdef");
  // Null takes the colour away again, whereas the number 5 below is neither text nor null and
  // makes the call fail.
  EXPECT_EQ(w.call("set_waypoint_color", json::write(json::Value{{"id", id}, {"color", nullptr}})).text, "true");
  EXPECT_TRUE(file_waypoints(w)[0]["color"].is_null());
  EXPECT_EQ(file_waypoints(w)[0]["name"], "");
  EXPECT_FALSE(w.call("set_waypoint_color", json::write(json::Value{{"id", id}, {"color", 5}})).ok);
  // One rename, one colour set and one colour cleared make three; the failed call adds none.
  EXPECT_EQ(count_events(w, "waypoints://changed"), 3u);
}

TEST(WaypointCommandsTest, DeleteRemovesEveryWaypointOfTheId) {
  CommandWorld w;
  w.state->waypoints.with([](auto& list) {
    // Pushed straight into the state because two entries must share an id. Deleting it leaves only
    // "b".
    list.push_back({"wp_00000001", "a", 0, 0, 0, {}, {}});
    list.push_back({"wp_00000002", "b", 0, 0, 0, {}, {}});
    list.push_back({"wp_00000001", "c", 0, 0, 0, {}, {}});
  });
  EXPECT_EQ(w.call("delete_waypoint", R"({"id":"wp_00000001"})").text, "true");
  EXPECT_EQ(w.state->waypoints.copy().size(), 1u);
  // Counts the call, not the two waypoints it removed.
  EXPECT_EQ(w.state->features.value("waypoint_delete").value(), 1u);
  EXPECT_EQ(parsed(w.call("list_waypoints")).size(), 1u);
}

TEST(WaypointCommandsTest, ListsWithPixelsOnTheCurrentSource) {
  CommandWorld w;
  w.state->waypoints.with([](auto& list) { list.push_back({"wp_0000000a", "a", 1000, 2000, 5, "#111", "t"}); });
  Answer a = w.call("list_waypoints_px");
  EXPECT_EQ(a.text.rfind(R"([{"id":"wp_0000000a","name":"a","x":1000.0,"y":2000.0,"z":5.0,"color":"#111",)"
                         R"("created":"t","px":)", 0), 0u) << a.text;
  // Only the setting changes, and the same stored waypoint must now answer with pixels of the
  // other map, so they are worked out at each call.
  w.state->settings.with([](json::Value& s) { s["map"]["basemap"] = "vornmaps_dark"; });
  json::Value v = parsed(w.call("list_waypoints_px"));
  core::PixelPoint p = core::world_to_pixel(core::calibration_for_source(core::MapSource::VornmapsDark), 1000, 2000);
  EXPECT_DOUBLE_EQ(v[0]["px"].get<double>(), p.px);
  EXPECT_DOUBLE_EQ(v[0]["py"].get<double>(), p.py);
  // Seven keys: id, name, x, y, z, color and created. The pixel pair belongs to the other command
  // alone.
  EXPECT_EQ(parsed(w.call("list_waypoints"))[0].size(), 7u);
}

TEST(WaypointCommandsTest, NearestWaypoint) {
  CommandWorld w;
  EXPECT_EQ(w.call("nearest_waypoint").text, "null");  // empty list
  w.state->waypoints.with([](auto& list) {
    // Positions are in centimetres and y grows to the east, so from the origin y = 1000 is 10.0 m
    // away at bearing 90, and this one is 1000 m away.
    list.push_back({"wp_far", "far", 0, 100000, 0, {}, {}});
    list.push_back({"wp_east", "east", 0, 1000, 0, {}, {}});
    list.push_back({"wp_west", "west", 0, -1000, 0, {}, {}});  // as near as east: the earlier wins
  });
  EXPECT_EQ(w.call("nearest_waypoint").text, "null");  // no position
  place_player(w, 0, 0);
  Answer a = w.call("nearest_waypoint");
  EXPECT_EQ(a.text, R"({"id":"wp_east","name":"east","bearingDeg":90.0,"compassKey":"dir.E","distanceM":10.0})");
}

// Eight sectors of 45 degrees, each centred on its direction and owning its lower edge: 22.49 is
// still N, 22.5 is already NE, and 337.5 is N again. Bearings outside 0 to 360 wrap, so -45 counts
// as 315 and 855 as 135.
TEST(WaypointCommandsTest, CompassSectors) {
  const std::vector<std::pair<double, std::string_view>> cases = {
      {0, "dir.N"},    {22.5, "dir.NE"}, {337.5, "dir.N"}, {359.9, "dir.N"}, {180, "dir.S"},
      {22.49, "dir.N"}, {270, "dir.W"},   {-45, "dir.NW"}, {720 + 135, "dir.SE"},
  };
  for (auto& [b, key] : cases) EXPECT_EQ(waypoints::bearing_compass_key(b), key) << b;
}

TEST(TrailCommandsTest, CurrentTrailAndClear) {
  CommandWorld w({}, std::string(R"({"trail":{"enabled":false}})"));
  place_player(w, 0, 0, 1);
  place_player(w, 0, 10000, 2);
  // The tracker collects the trail by itself, so it's there although the settings turn trail files
  // off.
  json::Value t = parsed(w.call("get_current_trail"));
  EXPECT_EQ(json::write(t["segmentsCm"]), "[[[0.0,0.0],[0.0,10000.0]]]");
  core::PixelPoint p = core::world_to_pixel(core::default_calibration(), 0, 10000);
  EXPECT_DOUBLE_EQ(t["segmentsPx"][0][1][0].get<double>(), p.px);

  // Trails disabled (no writer): the tracker is still cleared and the empty payload sent.
  EXPECT_EQ(w.call("clear_trail").text, "null");
  auto events = w.shell.emitted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "trail://changed");
  EXPECT_EQ(events[0].payload_json, R"({"segmentsCm":[],"segmentsPx":[]})");
  // The two empty forms differ: the event holds no segments at all, while asking again gives one
  // segment without points.
  EXPECT_EQ(w.call("get_current_trail").text, R"({"segmentsCm":[[]],"segmentsPx":[[]]})");
}

TEST(TrailCommandsTest, PreviousTrailIsReadAtEveryCallAndForgottenByClear) {
  TempDir unused;
  CommandWorld w;
  EXPECT_EQ(w.call("get_previous_trail").text, R"({"segmentsCm":[],"segmentsPx":[]})");
  fs::path file = w.roaming() / "trails" / "trail_20240101_000000.jsonl";
  write_file(file, std::string(R"({"t":"a","x":1.0,"y":2.0,"z":0.0})") + "\n" + R"({"t":"b","x":3.0,"y":4.0,"z":0.0})" +
                       "\n");
  // Set after the first call, so the second answer shows that the path is looked up anew each
  // time.
  w.state->previous_trail.with([&](auto& p) { p = file; });
  json::Value t = parsed(w.call("get_previous_trail"));
  EXPECT_EQ(json::write(t["segmentsCm"]), "[[[1.0,2.0],[3.0,4.0]]]");
  EXPECT_EQ(w.call("clear_trail").text, "null");
  EXPECT_EQ(w.call("get_previous_trail").text, R"({"segmentsCm":[],"segmentsPx":[]})");
  // Clearing forgets the path but leaves the recorded file on disk.
  EXPECT_TRUE(fs::exists(file));
}

TEST(TrailCommandsTest, PreviousTrailIsAnsweredOffTheCallersThread) {
  CommandWorld w;
  fs::path file = w.roaming() / "trails" / "trail_20240101_000000.jsonl";
  write_file(file, std::string(R"({"t":"a","x":1.0,"y":2.0,"z":0.0})") + "\n" + R"({"t":"b","x":3.0,"y":4.0,"z":0.0})" +
                       "\n");
  w.state->previous_trail.with([&](auto& p) { p = file; });
  // Guards answered_on and text, which are written on the answering thread and read here.
  std::mutex mu;
  std::optional<std::thread::id> answered_on;
  std::string text;
  std::condition_variable cv;
  shell::Invoke inv;
  inv.command = "get_previous_trail";
  inv.args_json = "{}";
  inv.window_label = "main";
  inv.own_page = true;
  inv.respond = [&](bool, std::string t) {
    std::lock_guard lock(mu);
    answered_on = std::this_thread::get_id();
    text = std::move(t);
    // Notifies while still holding the mutex, so the waiting test can't move on and destroy the
    // condition variable in the middle of the call.
    cv.notify_all();
  };
  w.shell.fire_invoke(std::move(inv));
  std::unique_lock lock(mu);
  // The predicate covers an answer that arrived before the wait began, when the notification would
  // otherwise be missed.
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return answered_on.has_value(); }));
  EXPECT_NE(*answered_on, std::this_thread::get_id());
  // Stops where the pixel values begin, since those depend on the map calibration.
  EXPECT_EQ(text.rfind(R"({"segmentsCm":[[[1.0,2.0],[3.0,4.0]]],"segmentsPx":[[[)", 0), 0u) << text;
}

TEST(TrailCommandsTest, ClearWritesABreakLineWhenTrailsAreOn) {
  CommandWorld w;
  w.state->trail_writer.with([](auto& writer) {
    ASSERT_TRUE(writer.has_value());
    overlay::trail_write_point(*writer, 1, 2, 3);
  });
  w.call("clear_trail");
  // Asked for after the clear: the writer is still there, and the file it names must hold the
  // break line.
  fs::path file = w.state->trail_writer.with([](auto& writer) { return writer->path(); });
  std::string text = read_file(file);
  EXPECT_NE(text.find(R"("break":true)"), std::string::npos) << text;
}

TEST(TrailCommandsTest, OpenTrailsFolderCreatesItAndOpensIt) {
  CommandWorld w;
  Answer a = w.call("open_trails_folder");
  // The folder exists even though the call fails, so it's created before the opening is tried.
  EXPECT_TRUE(fs::is_directory(w.roaming() / "trails"));
  // The recording shell has no opener: its error text is the answer.
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "open_url is not available");
  // Blanks and percent signs are escaped, as %20 and %25, while slashes stay as they are.
  EXPECT_EQ(waypoints::file_url("/a b/c%"), "file:///a%20b/c%25");
}

}  // namespace
}  // namespace vo::test
