// The pages fall back to values of their own for a setting stored in a wrong form; each of
// them must be the host's default. The pages keep them in one table, ui/src/lib/
// settings_fallbacks.json, which this test lays beside the host's default document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "src/app/settings.h"
#include "src/base/fs.h"

namespace vo::app {
namespace {

namespace fs = std::filesystem;

fs::path fallbacks_file() {
  const char* source = std::getenv("VO_SOURCE_DIR");
  return fs::path(source ? source : ".") / "ui" / "src" / "lib" / "settings_fallbacks.json";
}

// Every leaf of `fallbacks` against the value at the same path of `defaults`; `path` names it.
void expect_defaults(const json::Value& fallbacks, const json::Value& defaults, const std::string& path, int& leaves) {
  if (fallbacks.is_object()) {
    ASSERT_TRUE(defaults.is_object()) << path << " is a group in the pages' table but not in the host's defaults";
    for (auto it = fallbacks.begin(); it != fallbacks.end(); ++it) {
      const std::string at = path.empty() ? it.key() : path + "." + it.key();
      auto d = defaults.find(it.key());
      if (d == defaults.end()) {
        ADD_FAILURE() << "the pages fall back for " << at << ", which the host's defaults do not hold";
        continue;
      }
      expect_defaults(*it, *d, at, leaves);
    }
    return;
  }
  ++leaves;
  EXPECT_EQ(fallbacks, defaults) << "the pages' fallback for " << path << " is " << json::write(fallbacks)
                                 << ", the host's default " << json::write(defaults);
}

TEST(SettingsFallbacks, ThePagesFallBackToTheHostsDefaults) {
  const fs::path file = fallbacks_file();
  auto text = vo::read_stored_file(file, kMaxSettingsBytes);
  ASSERT_TRUE(text) << "the pages' fallbacks cannot be read at " << file << " (run under ctest or set VO_SOURCE_DIR)";
  auto fallbacks = json::parse(*text);
  ASSERT_TRUE(fallbacks && fallbacks->is_object()) << file;
  int leaves = 0;
  expect_defaults(*fallbacks, default_settings(), "", leaves);
  EXPECT_GT(leaves, 0);
}

}  // namespace
}  // namespace vo::app
