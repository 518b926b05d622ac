// The map-data download end to end: the program under the headless shell with the three
// map sites at the fake, a fresh data folder and the first-run screen's call.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "src/base/json.h"
#include "tests/e2e/program.h"
#include "tests/support/fake_map_sites.h"
#include "tests/support/temp_dir.h"

namespace vo::e2e {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Drives one headless program through its first map download and checks the events it prints, the
// files it stores and the requests it made. A command goes in as a JSON line with its own id, and
// the reply is the output line that opens with that id; events are picked from the same output by
// name. The sites start closed, so the start-up download has to end in failure before they open
// and the page's command fetches the files. The line count taken in between keeps the events of
// the two downloads apart.
json::Value call(Program& p, int id, const std::string& command, const std::string& args_json = "{}") {
  p.send(fmt::format(R"({{"id":{},"invoke":{},"window":"main","args":{}}})", id, json::write(json::Value(command)),
                     args_json));
  auto line = p.wait_for(fmt::format(R"({{"id":{},)", id), 20s);
  if (!line) return nullptr;
  return json::parse(*line).value_or(nullptr);
}

// The payloads of the event lines of that name, from line `from` on.
std::vector<json::Value> events_of(Program& p, const std::string& name, size_t from = 0) {
  std::vector<json::Value> out;
  auto lines = p.lines();
  for (size_t i = from; i < lines.size(); ++i) {
    // The match must be at the start of the line and takes in the closing quote, so a longer event
    // name with the same beginning is not counted.
    if (lines[i].find(fmt::format(R"({{"event":"{}")", name)) != 0) continue;
    if (auto v = json::parse(lines[i])) out.push_back((*v)["payload"]);
  }
  return out;
}

// Without VO_SOURCE_DIR the path is relative to the working directory, which must then be the
// source root.
fs::path mapdata_fixture_cache() {
  const char* root = std::getenv("VO_SOURCE_DIR");
  return fs::path(root ? root : ".") / "tests" / "mapdata" / "fixtures" / "cache";
}

TEST(HeadlessMapData, AFirstRunDownloadsTheMapAndSaysSo) {
  Sandbox box;
  test::write_map_sites_fixture(box.root / "sites", mapdata_fixture_cache());
  test::FakeMapSites sites(box.root / "sites");
  // The start-up download of the missing basemap meets closed sites; the page's call then
  // finds them open.
  sites.set_down(true);
  auto env = headless_env(box);
  // The fake's variables win over the sandbox's where both set the same name, and must be in place
  // before the program starts.
  for (const auto& [k, v] : sites.env()) env[k] = v;
  Program p({"--shell", "headless"}, env, box.root / "cwd");
  ASSERT_TRUE(eventually([&] { return boot_has(box, "setup: complete"); }, kStart)) << read_text(box.boot_log());
  ASSERT_TRUE(p.wait_for(R"({"event":"fetch://finished")", 60s)) << "the start-up download did not finish";
  EXPECT_EQ(events_of(p, "fetch://finished").front()["ok"], false);
  sites.set_down(false);

  int id = 1;
  const size_t before = p.lines().size();
  json::Value answer = call(p, id++, "fetch_data", R"({"force":false})");
  ASSERT_EQ(answer["ok"], true) << answer;
  // The answer carries no result; the outcome comes later in the finished event.
  EXPECT_TRUE(answer["value"].is_null()) << answer;
  ASSERT_TRUE(eventually([&] { return !events_of(p, "fetch://finished", before).empty(); }, 60s));
  p.send(R"({"wait_ms":300})");
  auto finished = events_of(p, "fetch://finished", before);
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0], (json::Value{{"ok", true}, {"basemapOk", true}, {"poisOk", true}, {"error", nullptr}}));

  // Later rows overwrite earlier ones, so what counts is the status a file ended with. A file that
  // was never reported reads as an empty string and fails.
  std::map<std::string, std::string> last;
  for (const json::Value& row : events_of(p, "fetch://progress", before)) last[row["file"]] = row["status"];
  for (const char* file : {"minimap.webp", "fullmap.webp", "map-data.js", "map-ai-spawn-zones.js", "data_1.txt",
                           "dat.txt", "vornmaps-sightings.js", "vornmaps/freshwater.png"})
    EXPECT_EQ(last[file], "done") << file;

  EXPECT_TRUE(fs::exists(box.local() / "pois_gateway.json"));
  EXPECT_TRUE(fs::exists(box.local() / "basemap" / "minimap.webp"));
  EXPECT_TRUE(fs::exists(box.local() / "basemap" / "fullmap.webp"));
  json::Value status = call(p, id++, "data_status");
  EXPECT_EQ(status["value"], (json::Value{{"basemapMinimap", true}, {"basemapFullmap", true}, {"pois", true}}))
      << status;
  for (const auto& r : sites.requests("quarlen"))
    EXPECT_EQ(r.header("User-Agent"), "vaelmor-overlay/2.0 (personal use; contact via github)");
}

}  // namespace
}  // namespace vo::e2e
