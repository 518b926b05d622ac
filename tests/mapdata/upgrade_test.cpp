/*
 * Checks when a stored points document counts as current and when it is rebuilt from cached map
 * files. The scenario table sets up a fresh folder per row, with or without a document and a
 * fixture cache that the row may damage. It then runs upgrade_pois_cache once and compares files
 * and log lines. An upgrade that cannot be done must leave the existing document byte for byte as
 * it was.
 */
#include "src/mapdata/upgrade.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/mapdata/mapdata_support.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"

namespace vo::mapdata {
namespace {
namespace fs = std::filesystem;

constexpr const char* kTarget = "vaelmor_overlay_lib::fetch";
constexpr int64_t kNoon = 1781524800000;  // 2026-06-15 12:00:00 UTC
const MapSites kSites{"https://quarlen.test", "https://myvornmap.test", "https://www.vornmaps.test"};

// The version must be a JSON integer, so 4.0 and "4" do not count, nor does an array or text that
// fails to parse. The last row is the largest unsigned 64-bit value, which would turn negative if
// it were read as signed.
TEST(PoisDocumentCurrent, OnlyAnIntegerVersionAboveThree) {
  struct Case {
    const char* text;
    bool current;
  } cases[] = {
      {R"({"version":4})", true},        {R"({"version":17,"layers":{}})", true},
      {R"({"version":3})", false},       {R"({"version":-5})", false},
      {R"({"version":4.0})", false},     {R"({"version":"4"})", false},
      {R"({"layers":{}})", false},       {R"([4])", false},
      {R"({"version":4)", false},        {"", false},
      {R"({"version":18446744073709551615})", true},
  };
  for (const Case& c : cases) EXPECT_EQ(pois_document_current(c.text), c.current) << c.text;
}

struct UpgradeCase {
  const char* what;
  const char* document;  // nullptr: no document
  bool cache;            // the fixture cache is placed
  // Runs after the cache has been copied and before the upgrade; when empty, the cache stays as it
  // is.
  std::function<void(const fs::path& cache)> change;
  bool rebuilt;
  const char* log_line;  // "" when nothing is logged
};

TEST(UpgradePoisCache, Scenarios) {
  const UpgradeCase cases[] = {
      {"first start with an empty cache", nullptr, false, nullptr, false, ""},
      {"version 4 stays even without a cache", R"({"version":4})", false, nullptr, false, ""},
      {"version 3 with the cache is rebuilt", R"({"version":3})", true, nullptr, true,
       "pois upgraded to version 4 from cache"},
      {"a broken document with the cache is rebuilt", "{broken", true, nullptr, true,
       "pois upgraded to version 4 from cache"},
      {"no document but the cache is rebuilt", nullptr, true, nullptr, true, "pois upgraded to version 4 from cache"},
      {"version 3 without data_1.txt stays", R"({"version":3})", true,
       [](const fs::path& c) { fs::remove(c / "data_1.txt"); }, false, ""},
      {"version 3 without the AI zones stays", R"({"version":3})", true,
       [](const fs::path& c) { fs::remove(c / "map-ai-spawn-zones.js"); }, false, ""},
      {"a cache file that cannot be read is a warning", R"({"version":3})", true,
       [](const fs::path& c) {
         // A directory takes the file's name, so the name exists but cannot be read as a file.
         // That separates this row from the missing file two rows up, which is passed over without
         // a log line.
         fs::remove(c / "data_1.txt");
         fs::create_directory(c / "data_1.txt");
       },
       false, "pois upgrade failed: "},
  };
  for (const UpgradeCase& c : cases) {
    test::TempDir dir;
    test::LogRecorder log;
    const fs::path cache = dir.path() / "cache";
    if (c.cache) fs::copy(test::fixture_cache_dir(), cache, fs::copy_options::recursive);
    if (c.change) c.change(cache);
    const fs::path pois = dir.path() / "pois_gateway.json";
    if (c.document) test::write_file(pois, c.document);

    upgrade_pois_cache(dir.path(), kSites, kNoon);

    if (c.rebuilt) {
      // All rebuilt rows share one golden file: whether the old document was outdated, broken or
      // absent has no influence on the result.
      EXPECT_EQ(test::read_file(pois), test::read_file(test::golden_dir() / "pois_gateway.json")) << c.what;
      EXPECT_TRUE(fs::exists(dir.path() / "sources.json")) << c.what;
    } else if (c.document) {
      EXPECT_EQ(test::read_file(pois), c.document) << c.what;
    } else {
      EXPECT_FALSE(fs::exists(pois)) << c.what;
    }
    std::vector<std::string> lines = log.messages(log::Level::Info, kTarget);
    // Both levels go into one list, so the checks below also catch an extra line at the other
    // level.
    for (const std::string& w : log.messages(log::Level::Warn, kTarget)) lines.push_back(w);
    if (*c.log_line) {
      ASSERT_EQ(lines.size(), 1u) << c.what;
      // Only the start is compared, because the failure message goes on with details of the error.
      EXPECT_EQ(lines[0].rfind(c.log_line, 0), 0u) << c.what << ": " << lines[0];
      bool warned = std::string(c.log_line).starts_with("pois upgrade failed");
      EXPECT_EQ(log.messages(log::Level::Warn, kTarget).size(), warned ? 1u : 0u) << c.what;
    } else {
      EXPECT_TRUE(lines.empty()) << c.what;
    }
  }
}

}  // namespace
}  // namespace vo::mapdata
