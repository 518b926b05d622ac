/*
 * Runs parse_map_data on copies of the fixture cache and checks the two documents it writes,
 * pois_gateway.json and then sources.json. The tests cover byte-exact output, changed or missing
 * inputs, blocked output paths, the local date and overlapping runs. They rely on a fixed order in
 * the run: inputs are read before anything is replaced, and the document is replaced before the
 * manifest. Time and time zone are fixed, since the manifest's date depends on both.
 */
#include "src/mapdata/parse_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "src/base/json.h"
#include "tests/mapdata/mapdata_support.h"
#include "tests/support/temp_dir.h"

namespace vo::mapdata {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

// 2026-06-15 12:00:00 UTC.
constexpr int64_t kNoon = 1781524800000;

// The .test top-level domain is reserved, so these addresses can't reach a real host.
const MapSites kSites{"https://quarlen.test", "https://myvornmap.test", "https://www.vornmaps.test"};

// Each test gets its own temporary folder with a fresh copy of the cache, so it may alter inputs
// and outputs freely.
class ParseRunTest : public ::testing::Test {
 protected:
  // The time zone belongs to the whole process, and one test below changes it. Setting it here
  // again before each test keeps the date in the golden manifest at 2026-06-15; tzset makes the C
  // library take up the new value.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    fs::copy(test::fixture_cache_dir(), cache(), fs::copy_options::recursive);
  }
  fs::path local() const { return dir_.path(); }
  fs::path cache() const { return dir_.path() / "cache"; }
  fs::path pois() const { return local() / "pois_gateway.json"; }
  fs::path sources() const { return local() / "sources.json"; }
  std::expected<void, std::string> run() { return parse_map_data({local(), kSites, kNoon}); }
  json::Value pois_json() { return *json::parse(read_file(pois())); }

  test::TempDir dir_;
};

// With VO_UPDATE_GOLDENS set, the goldens are rewritten from this run (review the change).
void expect_golden(const fs::path& produced, const std::string& golden_name) {
  // The golden lies in the source tree, not in the temporary folder. In update mode it is
  // overwritten before the comparison, which then compares the text with itself and passes.
  const fs::path golden = test::golden_dir() / golden_name;
  std::string text = read_file(produced);
  if (std::getenv("VO_UPDATE_GOLDENS")) write_file(golden, text);
  EXPECT_EQ(text, read_file(golden)) << golden_name;
}

TEST_F(ParseRunTest, FixturesGiveTheGoldenDocumentsByteForByte) {
  ASSERT_TRUE(run().has_value());
  expect_golden(pois(), "pois_gateway.json");
  expect_golden(sources(), "sources.json");
  // A finished run must leave no ".tmp" file behind.
  EXPECT_FALSE(fs::exists(local() / "pois_gateway.json.tmp"));
  EXPECT_FALSE(fs::exists(local() / "sources.json.tmp"));
}

// One change to the inputs and its expected outcome. When error is set, layers and check are not
// used and may stay empty.
struct Scenario {
  const char* name;
  std::function<void(const fs::path& cache, const fs::path& local)> prepare;
  std::optional<std::string> error;  // none: the run succeeds
  // Layers expected in the written document (checked only when the run succeeds).
  std::vector<std::string> layers;
  // May be empty; the loop tests it before the call, since calling an empty std::function throws.
  std::function<void(const json::Value& doc)> check;
};

// Kept in alphabetical order, because the test compares it with the layer names in the order the
// document yields them.
const std::vector<std::string> kNine = {"food",   "landmark", "migration", "mudwallow", "patrol",
                                        "region", "saltlick", "sanctuary", "water"};
// "animal" sorts before "food", so it goes to the front.
std::vector<std::string> with_animal() {
  std::vector<std::string> l = kNine;
  l.insert(l.begin(), "animal");
  return l;
}

size_t item_count(const json::Value& doc, const char* layer) { return doc["layers"][layer]["items"].size(); }

// A layer can be empty in two ways. Without sightings the "animal" layer is left out altogether,
// while the others, such as "food" or "patrol", stay in the document with no items. Missing or
// unreadable required inputs fail the run with the exact error text given here.
TEST_F(ParseRunTest, Scenarios) {
  const std::vector<Scenario> scenarios = {
      {"all inputs", [](auto&, auto&) {}, std::nullopt, with_animal(),
       [](const json::Value& doc) { EXPECT_EQ(item_count(doc, "animal"), 3u); }},
      {"data_1.txt missing", [](auto& c, auto&) { fs::remove(c / "data_1.txt"); }, "No such file or directory", {}, {}},
      {"map-data.js missing", [](auto& c, auto&) { fs::remove(c / "map-data.js"); }, "No such file or directory", {}, {}},
      {"ai zones missing", [](auto& c, auto&) { fs::remove(c / "map-ai-spawn-zones.js"); }, "No such file or directory",
       {}, {}},
      {"a folder in place of map-data.js",
       [](auto& c, auto&) {
         // The file has to go first, as a directory can't be created over it.
         fs::remove(c / "map-data.js");
         fs::create_directory(c / "map-data.js");
       },
       "Is a directory", {}, {}},
      {"data_1.txt not UTF-8", [](auto& c, auto&) { write_file(c / "data_1.txt", "text\twater\tA\xff\n1,2,\n"); },
       "stream did not contain valid UTF-8", {}, {}},
      {"no cache folder", [](auto& c, auto&) { fs::remove_all(c); }, "No such file or directory", {}, {}},
      {"no sightings file", [](auto& c, auto&) { fs::remove(c / "vornmaps-sightings.js"); }, std::nullopt, kNine, {}},
      // The chunk is a site script kept byte for byte: a stray byte hides none of its records.
      {"sightings with bytes that are not UTF-8",
       [](auto& c, auto&) {
         // Both records must survive, hence a count of 2. collect_sightings matches nothing in
         // text that is not UTF-8, as its own test shows, so the stray bytes can't be passed on to
         // it unchanged.
         write_file(c / "vornmaps-sightings.js", "\xff{lat: 1, lng: 2, info: \"Deer\"}/*\xc3*/{lat: 3, lng: 4, info: \"Boar\"}\xc3");
       },
       std::nullopt, with_animal(), [](const json::Value& doc) { EXPECT_EQ(item_count(doc, "animal"), 2u); }},
      {"sightings without a known creature",
       [](auto& c, auto&) { write_file(c / "vornmaps-sightings.js", R"({lat: 1, lng: 2, info: "Wyvern"})"); },
       std::nullopt, kNine, {}},
      {"empty map-data.js", [](auto& c, auto&) { write_file(c / "map-data.js", ""); }, std::nullopt, with_animal(),
       [](const json::Value& doc) {
         for (const char* l : {"saltlick", "mudwallow", "sanctuary", "patrol"}) EXPECT_EQ(item_count(doc, l), 0u) << l;
         // Without the site's routes, the text's "Herd Routes" stays.
         std::vector<std::string> labels;
         // Order matters: the labels are compared as a list, not as a set.
         for (auto& item : doc["layers"]["migration"]["items"]) labels.push_back(item["label"]);
         EXPECT_EQ(labels, (std::vector<std::string>{"Herd Routes", "Deer herd", "Triangle", "A:B"}));
       }},
      {"ai zones without '='", [](auto& c, auto&) { write_file(c / "map-ai-spawn-zones.js", "[1, 2]"); }, std::nullopt,
       with_animal(), [](const json::Value& doc) { EXPECT_EQ(item_count(doc, "food"), 0u); }},
      {"ai zones followed by a comment",
       [](auto& c, auto&) { write_file(c / "map-ai-spawn-zones.js", "var z = [{}];\n// end\n"); }, std::nullopt,
       with_animal(), [](const json::Value& doc) { EXPECT_EQ(item_count(doc, "food"), 0u); }},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    // Scenarios use a folder of their own, not the fixture's dir_, so one scenario's damage can't
    // reach the next.
    test::TempDir dir;
    fs::copy(test::fixture_cache_dir(), dir.path() / "cache", fs::copy_options::recursive);
    // Placeholder texts stand in for the results of an earlier run. A failed run must leave them
    // as they are; a successful one must replace both.
    write_file(dir.path() / "pois_gateway.json", "old pois");
    write_file(dir.path() / "sources.json", "old sources");
    // Comes after the copy and the placeholders, so that a scenario can change or remove any of
    // them.
    s.prepare(dir.path() / "cache", dir.path());
    auto result = parse_map_data({dir.path(), kSites, kNoon});
    if (s.error) {
      // An ASSERT returns from the whole test, so a failure here also skips the remaining
      // scenarios.
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *s.error);
      EXPECT_EQ(read_file(dir.path() / "pois_gateway.json"), "old pois");
      EXPECT_EQ(read_file(dir.path() / "sources.json"), "old sources");
      continue;
    }
    ASSERT_TRUE(result.has_value()) << result.error();
    auto doc = json::parse(read_file(dir.path() / "pois_gateway.json"));
    ASSERT_TRUE(doc.has_value());
    std::vector<std::string> keys;
    for (auto& [k, v] : (*doc)["layers"].items()) keys.push_back(k);
    // Compares the full list, so an extra layer fails as well as a missing one.
    EXPECT_EQ(keys, s.layers);
    EXPECT_TRUE((*doc)["version"].is_number_integer());
    if (s.check) s.check(*doc);
    EXPECT_NE(read_file(dir.path() / "sources.json"), "old sources");
  }
}

// The two files are not replaced as one unit: when the second step fails, the new document stays
// beside whatever is at the manifest path.
TEST_F(ParseRunTest, AFolderAtTheManifestPathFailsAfterTheDocumentWasReplaced) {
  write_file(pois(), "old pois");
  // The child folder keeps the directory from being empty, so it can't simply be removed or
  // replaced by a file.
  fs::create_directories(sources() / "inside");
  auto result = run();
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(result.error().empty());
  EXPECT_EQ(read_file(pois()), read_file(test::golden_dir() / "pois_gateway.json"));
  EXPECT_TRUE(fs::is_directory(sources()));
}

// The reverse case: the document comes first, so its failure must end the run before the manifest
// is touched.
TEST_F(ParseRunTest, AFolderAtTheDocumentPathFailsAndLeavesTheManifestAlone) {
  fs::create_directories(pois() / "inside");
  write_file(sources(), "old sources");
  ASSERT_FALSE(run().has_value());
  EXPECT_EQ(read_file(sources()), "old sources");
}

TEST_F(ParseRunTest, TheManifestCarriesTheLocalDateOfTheRun) {
  ::setenv("TZ", "PST8PDT", 1);  // 05:00 on the same day
  ::tzset();
  ASSERT_TRUE(parse_map_data({local(), kSites, kNoon}).has_value());
  EXPECT_EQ((*json::parse(read_file(sources())))["fetched"], "2026-06-15");
  ::setenv("TZ", "UTC-13", 1);  // 01:00 on the next day
  ::tzset();
  // POSIX time zone strings count hours west of Greenwich, so "UTC-13" is 13 hours ahead: 12:00
  // plus 13 hours is 01:00 on 16 June. A date taken from UTC would give the 15th and fail.
  ASSERT_TRUE(parse_map_data({local(), kSites, kNoon}).has_value());
  EXPECT_EQ((*json::parse(read_file(sources())))["fetched"], "2026-06-16");
}

// Runs started together from many threads share the ".tmp" names beside the documents;
// serialised, every run finishes and the documents are whole.
TEST_F(ParseRunTest, OverlappingRunsAllSucceedAndLeaveWholeDocuments) {
  constexpr int kRuns = 8;
  // Sized before the threads start, so each one writes only its own element and the vector never
  // reallocates under them; no lock is needed.
  std::vector<std::expected<void, std::string>> results(kRuns);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop goes on changing i while the threads run.
  for (int i = 0; i < kRuns; ++i)
    threads.push_back(std::thread([&, i] { results[i] = run(); }));
  // Joining all threads comes before any result or file is read.
  for (auto& t : threads) t.join();
  // error() may only be called on a failed result, hence the condition in the message.
  for (auto& r : results) EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
  // Whole means equal to the goldens: all runs share inputs, sites and time, so whichever finishes
  // last must leave the same bytes.
  EXPECT_EQ(read_file(pois()), read_file(test::golden_dir() / "pois_gateway.json"));
  EXPECT_EQ(read_file(sources()), read_file(test::golden_dir() / "sources.json"));
}

}  // namespace
}  // namespace vo::mapdata
