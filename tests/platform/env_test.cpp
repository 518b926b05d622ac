/*
 * Checks how folders are found from environment variables and the home folder. A table fills a
 * fake environment, asks known_folder for one folder and compares the result; further tests check
 * that the XDG functions pass over the Windows variables and that the real Linux environment
 * reports the running process.
 */
#include <gtest/gtest.h>

#include "src/platform/env.h"
#include "src/platform/fake/fake_env.h"
#include "src/platform/linux/env_linux.h"

namespace vo::platform {
namespace {

struct FolderCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> vars;
  // Empty means that the environment has no home folder; an empty expected value means that no
  // folder is found.
  std::optional<std::string> home;
  KnownFolder folder;
  std::optional<std::string> expected;
};

// The first rule that applies wins. Roaming data tries APPDATA, USERPROFILE, an absolute
// XDG_CONFIG_HOME, then .config in the home folder, so the relative value rel gives /h/.config. A
// variable set to an empty text still counts as set: APPDATA then gives an empty path and not the
// home fallback.
TEST(KnownFolder, Rules) {
  const std::vector<FolderCase> cases = {
      {"APPDATA wins", {{"APPDATA", "/w/roam"}, {"USERPROFILE", "/w/p"}, {"XDG_CONFIG_HOME", "/x"}}, "/h",
       KnownFolder::RoamingData, "/w/roam"},
      {"USERPROFILE before XDG", {{"USERPROFILE", "/w/p"}, {"XDG_CONFIG_HOME", "/x"}}, "/h", KnownFolder::RoamingData,
       "/w/p"},
      {"XDG config", {{"XDG_CONFIG_HOME", "/x/cfg"}}, "/h", KnownFolder::RoamingData, "/x/cfg"},
      {"relative XDG ignored", {{"XDG_CONFIG_HOME", "rel"}}, "/h", KnownFolder::RoamingData, "/h/.config"},
      {"home fallback", {}, "/h", KnownFolder::RoamingData, "/h/.config"},
      {"nothing", {}, std::nullopt, KnownFolder::RoamingData, std::nullopt},
      {"set but empty is taken", {{"APPDATA", ""}}, "/h", KnownFolder::RoamingData, ""},
      {"LOCALAPPDATA", {{"LOCALAPPDATA", "/w/local"}, {"APPDATA", "/w/roam"}}, "/h", KnownFolder::LocalData,
       "/w/local"},
      {"local from profile", {{"APPDATA", "/w/roam"}, {"USERPROFILE", "/w/p"}}, "/h", KnownFolder::LocalData, "/w/p"},
      {"XDG data", {{"XDG_DATA_HOME", "/x/data"}}, "/h", KnownFolder::LocalData, "/x/data"},
      {"local home fallback", {}, "/h", KnownFolder::LocalData, "/h/.local/share"},
      {"profile", {{"USERPROFILE", "/w/p"}}, "/h", KnownFolder::Profile, "/w/p"},
      {"profile from home", {}, "/h", KnownFolder::Profile, "/h"},
      {"TEMP", {{"TEMP", "/t1"}, {"TMP", "/t2"}}, std::nullopt, KnownFolder::Temp, "/t1"},
      {"TMP", {{"TMP", "/t2"}, {"TMPDIR", "/t3"}}, std::nullopt, KnownFolder::Temp, "/t2"},
      {"TMPDIR", {{"TMPDIR", "/t3"}}, std::nullopt, KnownFolder::Temp, "/t3"},
  };
  for (const auto& c : cases) {
    FakeEnvironment env;
    for (const auto& [k, v] : c.vars) env.set(k, v);
    if (c.home) env.home = *c.home;
    auto got = known_folder(env, c.folder);
    if (c.expected) {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(got->string(), *c.expected) << c.name;
    } else {
      EXPECT_FALSE(got) << c.name;
    }
  }
  // With none of the three variables set, the temporary folder comes from the system, or there is
  // none.
  FakeEnvironment env;
  EXPECT_FALSE(known_folder(env, KnownFolder::Temp));
  env.system_temp = "/tmp";
  EXPECT_EQ(known_folder(env, KnownFolder::Temp), std::filesystem::path("/tmp"));
}

TEST(KnownFolder, XdgFoldersIgnoreWindowsVariables) {
  FakeEnvironment env;
  env.set("APPDATA", "/w/roam").set("LOCALAPPDATA", "/w/local");
  env.home = "/h";
  EXPECT_EQ(xdg_data_home(env), std::filesystem::path("/h/.local/share"));
  EXPECT_EQ(xdg_config_home(env), std::filesystem::path("/h/.config"));
}

TEST(LinuxEnvironment, ReadsTheRealProcess) {
  const Environment& env = system_environment();
  auto exe = env.executable_path();
  ASSERT_TRUE(exe);
  // Bound to the name of the test program; renaming that breaks this check.
  EXPECT_EQ(exe->filename(), "tests_platform");
  EXPECT_TRUE(exe->is_absolute());
  EXPECT_EQ(env.current_dir(), std::filesystem::current_path());
  // Set to empty and not set at all must stay different, as the folder rules depend on it.
  setenv("VO_PLATFORM_TEST_EMPTY", "", 1);
  EXPECT_EQ(env.get("VO_PLATFORM_TEST_EMPTY"), std::optional<std::string>(""));
  EXPECT_FALSE(env.get("VO_PLATFORM_TEST_SURELY_UNSET"));
  EXPECT_TRUE(env.home_dir());
}

}  // namespace
}  // namespace vo::platform
