// The command interface end to end: page calls written to the headless shell's input reach
// the real dispatcher, and refused calls leave the user's files as they were.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>
#include <fstream>
#include <functional>

#include "src/base/json.h"
#include "tests/e2e/program.h"

namespace vo::e2e {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One page call from the main window; the parsed answer line, or null on time-out.
json::Value call(Program& p, int id, const std::string& command, const std::string& args_json) {
  p.send(fmt::format(R"({{"id":{},"invoke":{},"window":"main","args":{}}})", id,
                     json::write(json::Value(command)), args_json));
  auto line = p.wait_for(fmt::format(R"({{"id":{},)", id), 20s);
  if (!line) return nullptr;
  return json::parse(*line).value_or(nullptr);
}

constexpr const char* kWaypointsFile =
    R"({"version":1,"waypoints":[{"color":null,"created":"2026-01-01T10:00:00+00:00","id":"wp_0000abcd",)"
    R"("name":"Camp","x":100.0,"y":200.0,"z":0.0}]})";

TEST(HeadlessCommands, RefusedCallsAnswerTheirTextsAndChangeNothing) {
  Sandbox box;
  fs::create_directories(box.roaming());
  std::ofstream(box.roaming() / "waypoints.json") << kWaypointsFile;
  std::ofstream(box.roaming() / "settings.json") << R"({"language":"en","map":{"basemap":"quarlen"}})";
  Program p({"--shell", "headless"}, headless_env(box), box.root / "cwd");
  ASSERT_TRUE(eventually([&] { return boot_has(box, "setup: complete"); }, kStart)) << read_text(box.boot_log());

  int id = 1;
  json::Value settings_before = call(p, id++, "get_settings", "{}");
  ASSERT_EQ(settings_before["ok"], true) << settings_before;
  // Let a save queued by start-up reach the disk before the files are compared.
  p.send(R"({"wait_ms":1500})");
  ASSERT_EQ(call(p, id++, "list_waypoints", "{}")["ok"], true);
  const std::string waypoints_before = read_text(box.roaming() / "waypoints.json");
  const std::string settings_file_before = read_text(box.roaming() / "settings.json");
  ASSERT_FALSE(settings_file_before.empty());

  struct Case {
    std::string command;
    std::string args;
    std::string error;  // the whole answer text
  };
  const std::vector<Case> cases = {
      {"Get_settings", "{}", "Command Get_settings not found"},
      {" get_settings", "{}", "Command  get_settings not found"},
      {"get_settings ", "{}", "Command get_settings  not found"},
      {"kestrova_auth_state", R"({"force_refresh":true})",
       "invalid args `forceRefresh` for command `kestrova_auth_state`: "
       "command kestrova_auth_state missing required key forceRefresh"},
      {"add_waypoint_at_pixel", R"({"px":"120","py":80,"name":"Río"})",
       R"(invalid args `px` for command `add_waypoint_at_pixel`: invalid type: string "120", expected f64)"},
      {"set_basemap_source", R"({"source":" quarlen"})", R"(unknown basemap source " quarlen")"},
      {"set_basemap_source", R"({"source":"Quarlen"})", R"(unknown basemap source "Quarlen")"},
      {"set_basemap_source", R"({"source":"qu\"ar\\len"})", R"(unknown basemap source "qu\"ar\\len")"},
  };
  for (const auto& c : cases) {
    json::Value answer = call(p, id++, c.command, c.args);
    ASSERT_TRUE(answer.is_object()) << c.command << " was not answered";
    EXPECT_EQ(answer["ok"], false) << c.command << " " << c.args;
    EXPECT_EQ(answer["error"], c.error) << c.command << " " << c.args;
  }

  json::Value listed = call(p, id++, "list_waypoints", "{}");
  ASSERT_EQ(listed["ok"], true);
  EXPECT_EQ(listed["value"].size(), 1u) << listed;
  json::Value settings_after = call(p, id++, "get_settings", "{}");
  EXPECT_EQ(settings_after["value"], settings_before["value"]);
  p.send(R"({"wait_ms":1500})");  // longer than the settings saver's quiet period
  ASSERT_EQ(call(p, id++, "get_settings", "{}")["ok"], true);
  EXPECT_EQ(read_text(box.roaming() / "waypoints.json"), waypoints_before);
  EXPECT_EQ(read_text(box.roaming() / "settings.json"), settings_file_before);
  EXPECT_EQ(p.count(R"("event":"settings://changed")"), 0u);
  EXPECT_EQ(p.count(R"("event":"waypoints://changed")"), 0u);

  // The same calls with sound arguments do change the files: the checks above could fail.
  json::Value added = call(p, id++, "add_waypoint_at_pixel", R"({"px":120,"py":80,"name":"Río"})");
  ASSERT_EQ(added["ok"], true) << added;
  EXPECT_EQ(added["value"]["name"], "Río");
  EXPECT_TRUE(eventually([&] { return read_text(box.roaming() / "waypoints.json") != waypoints_before; }, 10s));
  json::Value switched = call(p, id++, "set_basemap_source", R"({"source":"quarlen"})");
  EXPECT_EQ(switched["ok"], true) << switched;
  EXPECT_TRUE(switched["value"].is_null());
  EXPECT_TRUE(p.wait_for(R"("event":"settings://changed")", 10s));

  p.send(R"({"tray":"quit"})");
  ASSERT_EQ(p.wait_exit(20s), 0);
  auto saved = json::parse(read_text(box.roaming() / "waypoints.json"));
  ASSERT_TRUE(saved);
  EXPECT_EQ((*saved)["waypoints"].size(), 2u);
}


// Waypoint writes run behind the answers: whatever way the program is asked to end right
// after the last add was answered, every acknowledged waypoint is in waypoints.json.
TEST(HeadlessCommands, QuitRightAfterAddsKeepsEveryAcknowledgedWaypoint) {
  struct Case {
    std::string name;
    std::function<void(Program&)> quit;
  };
  const std::vector<Case> cases = {
      {"tray_quit", [](Program& p) { p.send(R"({"tray":"quit"})"); }},
      {"sigterm", [](Program& p) { p.signal(SIGTERM); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    Program p({"--shell", "headless"}, headless_env(box), box.root / "cwd");
    ASSERT_TRUE(eventually([&] { return boot_has(box, "setup: complete"); }, kStart)) << read_text(box.boot_log());
    constexpr int kAdds = 25;
    for (int i = 1; i <= kAdds; ++i)
      p.send(fmt::format(R"({{"id":{},"invoke":"add_waypoint_at_pixel","window":"main","args":{{"px":{},"py":80,"name":"n{}"}}}})",
                         i, i, i));
    ASSERT_TRUE(p.wait_for(fmt::format(R"({{"id":{},)", kAdds), 20s));
    c.quit(p);
    ASSERT_EQ(p.wait_exit(20s), 0);
    auto saved = json::parse(read_text(box.roaming() / "waypoints.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["waypoints"].size(), static_cast<size_t>(kAdds));
  }
}

}  // namespace
}  // namespace vo::e2e
