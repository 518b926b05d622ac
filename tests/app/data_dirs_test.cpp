/*
 * Checks where the roaming and local data folders land for a given environment, which fixed files
 * and folders hang below them, and how the folders get created at start-up. The path tests compare
 * results for made-up roots, while the creation tests work in a real temporary folder. Creation
 * goes in a fixed order and gives up at the first error, which callers receive as text.
 */
#include "src/app/data_dirs.h"

#include <gtest/gtest.h>

#include "tests/app/app_test_support.h"
#include "tests/support/temp_dir.h"

namespace vo::app {
namespace {
namespace fs = std::filesystem;

// The two expected folders are listed separately because each base has its own chain of variables
// and they can end in different places.
struct FolderCase {
  std::string name;
  std::map<std::string, std::string> vars;
  std::string roaming;
  std::string local;
};

// Roaming tries APPDATA, USERPROFILE and then XDG_CONFIG_HOME; local tries LOCALAPPDATA,
// USERPROFILE and then XDG_DATA_HOME. With USERPROFILE=/u and XDG_CONFIG_HOME=/x both bases
// therefore become /u.
TEST(DataDirs, BasesFollowTheVariablesInOrder) {
  const std::vector<FolderCase> cases = {
      {"windows variables", {{"APPDATA", "/r"}, {"LOCALAPPDATA", "/l"}, {"USERPROFILE", "/u"}, {"HOME", "/h"}},
       "/r/VaelmorCorvanOverlay", "/l/VaelmorCorvanOverlay"},
      {"user profile when APPDATA is unset", {{"LOCALAPPDATA", "/l"}, {"USERPROFILE", "/u"}},
       "/u/VaelmorCorvanOverlay", "/l/VaelmorCorvanOverlay"},
      {"both unset share the profile folder", {{"USERPROFILE", "/u"}, {"XDG_CONFIG_HOME", "/x"}},
       "/u/VaelmorCorvanOverlay", "/u/VaelmorCorvanOverlay"},
      {"xdg folders", {{"XDG_CONFIG_HOME", "/xc"}, {"XDG_DATA_HOME", "/xd"}},
       "/xc/VaelmorCorvanOverlay", "/xd/VaelmorCorvanOverlay"},
      {"working folder last", {}, "./VaelmorCorvanOverlay", "./VaelmorCorvanOverlay"},
      {"a set but empty variable is taken unchanged", {{"APPDATA", ""}, {"USERPROFILE", "/u"}},
       "VaelmorCorvanOverlay", "/u/VaelmorCorvanOverlay"},
  };
  for (const auto& c : cases) {
    test::FakeEnvironment env(c.vars);
    EXPECT_EQ(roaming_data_dir(env).string(), c.roaming) << c.name;
    EXPECT_EQ(local_data_dir(env).string(), c.local) << c.name;
  }
}

TEST(DataDirs, HomeFolderBeforeTheWorkingFolder) {
  test::FakeEnvironment env;
  // No variable is set, so the usual subfolders of the home are appended, a different one for each
  // base.
  env.home = "/h";
  EXPECT_EQ(roaming_data_dir(env), fs::path("/h/.config/VaelmorCorvanOverlay"));
  EXPECT_EQ(local_data_dir(env), fs::path("/h/.local/share/VaelmorCorvanOverlay"));
}

TEST(DataDirs, FixedFilesAndFolders) {
  test::FakeEnvironment env({{"APPDATA", "/r"}, {"LOCALAPPDATA", "/l"}});
  EXPECT_EQ(settings_file(env), fs::path("/r/VaelmorCorvanOverlay/settings.json"));
  // The shared hotkeys live beside the product folder, not in it, so clearing one folder leaves
  // the other alone.
  EXPECT_EQ(shared_hotkeys_file(env), fs::path("/r/VaelmorOverlay/hotkeys.json"));
  EXPECT_EQ(basemap_dir(env), fs::path("/l/VaelmorCorvanOverlay/basemap/vornmaps"));
  EXPECT_EQ(cache_dir(env), fs::path("/l/VaelmorCorvanOverlay/cache"));
  EXPECT_EQ(logs_dir(env), fs::path("/l/VaelmorCorvanOverlay/logs"));
  EXPECT_EQ(trails_dir(env), fs::path("/r/VaelmorCorvanOverlay/trails"));
  // This path hangs off the local base directly, without the product folder in between.
  EXPECT_EQ(game_user_settings_path(env), fs::path("/l/Vaelmor/Saved/Config/WindowsClient/GameUserSettings.ini"));
}

TEST(DataDirs, EnsureCreatesEveryFolderAndAcceptsExistingOnes) {
  test::TempDir tmp;
  test::FakeEnvironment env({{"APPDATA", (tmp / "r").string()}, {"LOCALAPPDATA", (tmp / "l").string()}});
  ASSERT_TRUE(ensure_app_dirs(env).has_value());
  // Every launch makes this call, so folders that already exist must count as success.
  ASSERT_TRUE(ensure_app_dirs(env).has_value());
  for (const char* p : {"r/VaelmorCorvanOverlay/trails", "l/VaelmorCorvanOverlay/logs", "l/VaelmorCorvanOverlay/cache",
                        "l/VaelmorCorvanOverlay/basemap"})
    EXPECT_TRUE(fs::is_directory(tmp / p)) << p;
  // basemap_dir names this inner folder, but only its parent is created here, so code that writes
  // to it cannot take it for granted.
  EXPECT_FALSE(fs::exists(tmp / "l/VaelmorCorvanOverlay/basemap/vornmaps"));
}

TEST(DataDirs, EnsureStopsAtTheFirstFailure) {
  test::TempDir tmp;
  // With a plain file at the local base, no folder can be created below it, while the roaming base
  // stays usable.
  test::write_file(tmp / "l", "a file where the local base should be");
  test::FakeEnvironment env({{"APPDATA", (tmp / "r").string()}, {"LOCALAPPDATA", (tmp / "l").string()}});
  auto r = ensure_app_dirs(env);
  ASSERT_FALSE(r.has_value());
  // The text names the folder that could not be used: the start-up box shows it.
  EXPECT_EQ(r.error(), (tmp / "l" / "VaelmorCorvanOverlay").string() + ": Not a directory");
  // These two checks pin the order: the roaming product folder is made before the local one fails,
  // and trails would come only after that.
  EXPECT_TRUE(fs::is_directory(tmp / "r/VaelmorCorvanOverlay"));
  EXPECT_FALSE(fs::exists(tmp / "r/VaelmorCorvanOverlay/trails"));
}

}  // namespace
}  // namespace vo::app
