#include <gtest/gtest.h>

#include <algorithm>

#include <thread>

#include "src/platform/fake/fake_processes.h"
#include "src/platform/linux/proc_table.h"
#include "src/platform/processes.h"
#include "tests/platform/test_helpers.h"
#include "tests/support/temp_dir.h"

namespace vo::platform {
namespace {

constexpr const char* kGame = "VaelmorClient-Win64-Shipping.exe";

TEST(ExeNames, BaseNameAndCase) {
  EXPECT_EQ(exe_base_name("/opt/game/VaelmorClient-Win64-Shipping.exe"), "VaelmorClient-Win64-Shipping.exe");
  EXPECT_EQ(exe_base_name("C:\\Games\\Vaelmor\\Game.exe"), "Game.exe");
  EXPECT_EQ(exe_base_name("Z:\\mixed/path\\x.exe"), "x.exe");
  EXPECT_EQ(exe_base_name("plain"), "plain");
  EXPECT_EQ(exe_base_name("/trailing/"), "");
  EXPECT_TRUE(exe_names_equal("vaelmorclient-win64-shipping.EXE", kGame));
  EXPECT_FALSE(exe_names_equal("VaelmorClient-Win64-Shipping.ex", kGame));
  // Only A to Z fold: other letters must match exactly.
  EXPECT_TRUE(exe_names_equal("Éa.exe", "Éa.exe"));
  EXPECT_FALSE(exe_names_equal("éa.exe", "Éa.exe"));
}

TEST(FindPids, MatchesAnyNameAndSurvivesFailure) {
  FakeProcessTable t;
  t.add(10, {"wine64-preloader", "VAELMORCLIENT-WIN64-SHIPPING.EXE"});
  t.add(11, {kGame});
  t.add(12, {"VaelmorClient-Win64-Shipping.exe.bak"});
  t.add(13, {"other"});
  EXPECT_EQ(find_pids_by_exe(t, kGame), (std::unordered_set<ProcessId>{10, 11}));
  t.fail = true;
  EXPECT_TRUE(find_pids_by_exe(t, kGame).empty());
}

TEST(FindExeWindow, LargestVisibleUnownedWindowOfAnyGameProcess) {
  FakeProcessTable t;
  t.add(10, {kGame});
  t.add(20, {kGame});
  t.add(30, {"browser"});
  FakeWindowSystem w;
  w.add(100, 10, {0, 0, 800, 600});
  w.add(200, 20, {0, 0, 1920, 1080});           // the second game process has the largest
  w.add(300, 30, {0, 0, 3840, 2160});           // not the game's
  w.add(400, 10, {0, 0, 4000, 4000}, false);    // hidden
  w.add(500, 10, {0, 0, 5000, 5000}, true, true);  // an owned dialog, however large
  w.add(600, 10, {0, 0, 0, 9999});              // no area
  EXPECT_EQ(find_exe_window(t, w, kGame), std::optional<WindowId>(200));

  w.windows.at(200).top.rect.reset();           // rectangle not available
  EXPECT_EQ(find_exe_window(t, w, kGame), std::optional<WindowId>(100));

  w.add(150, 20, {5, 5, 800, 600});             // equal area: the greater id
  w.add(120, 20, {5, 5, 600, 800});
  EXPECT_EQ(find_exe_window(t, w, kGame), std::optional<WindowId>(150));
}

TEST(FindExeWindow, NoProcessMeansNoWindowLookup) {
  FakeProcessTable t;
  t.add(30, {"browser"});
  FakeWindowSystem w;
  w.add(300, 30, {0, 0, 100, 100});
  EXPECT_FALSE(find_exe_window(t, w, kGame));
  EXPECT_EQ(w.enumerations, 0);
  t.add(10, {kGame});
  EXPECT_FALSE(find_exe_window(t, w, kGame));  // running, but no window of its own
  EXPECT_EQ(w.enumerations, 1);
}

TEST(FindExeWindow, ByOwnerAnswersTheSameWithoutWalkingEveryProcess) {
  FakeProcessTable t;
  t.add(10, {kGame});
  t.add(20, {"wine64-preloader", "VAELMORCLIENT-WIN64-SHIPPING.EXE"});
  t.add(30, {"browser"});
  for (int pid = 100; pid < 400; ++pid) t.add(pid, {"idle"});  // processes with no window
  FakeWindowSystem w;
  w.add(100, 10, {0, 0, 800, 600});
  w.add(101, 10, {0, 0, 800, 600});              // a second window of the same owner
  w.add(200, 20, {0, 0, 1920, 1080});
  w.add(300, 30, {0, 0, 3840, 2160});
  w.add(400, 10, {0, 0, 4000, 4000}, false);     // hidden
  w.add(500, 10, {0, 0, 5000, 5000}, true, true);  // owned
  w.add(600, 99, {0, 0, 5000, 5000});            // its owner does not run
  const std::optional<WindowId> want = find_exe_window(t, w, kGame);
  ASSERT_EQ(want, std::optional<WindowId>(200));
  t.snapshots = 0;
  EXPECT_EQ(find_exe_window_by_owner(t, w, kGame), want);
  EXPECT_EQ(t.snapshots, 0);
  EXPECT_EQ(t.lookups, 4);  // owners 10, 20, 30 and 99, once each

  w.windows.erase(200);
  EXPECT_EQ(find_exe_window_by_owner(t, w, kGame), find_exe_window(t, w, kGame));
  t.fail = true;
  EXPECT_FALSE(find_exe_window_by_owner(t, w, kGame));
}

// A renamed copy of a sleeping program carries the game's file name.
TEST(ProcTable, FindsARenamedSleeperByProgramFileAndByFirstArgument) {
  vo::test::TempDir dir;
  const auto copy = dir / kGame;
  std::filesystem::copy_file("/bin/sleep", copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  vo::test::Child by_file(copy.string(), {kGame, "30"});
  // Under a compatibility layer the program file is the loader; the first argument is the
  // Windows path of the game.
  vo::test::Child by_arg("/bin/sleep", {"C:\\Games\\Vaelmor\\Binaries\\Win64\\VaelmorClient-Win64-Shipping.exe", "30"});
  ASSERT_GT(by_file.pid(), 0);
  ASSERT_GT(by_arg.pid(), 0);

  ProcProcessTable table;
  std::unordered_set<ProcessId> pids;
  for (int i = 0; i < 100; ++i) {  // the children need a moment to exec
    pids = find_pids_by_exe(table, "vaelmorclient-win64-shipping.exe");
    if (pids.contains(by_file.pid()) && pids.contains(by_arg.pid())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(pids.contains(by_file.pid()));
  EXPECT_TRUE(pids.contains(by_arg.pid()));
  EXPECT_FALSE(pids.contains(table.own_pid()));
  EXPECT_TRUE(find_pids_by_exe(table, "tests_platform").contains(table.own_pid()));
  EXPECT_FALSE(ProcProcessTable("/nonexistent-proc").snapshot());

  // One process alone reads the same names as the walk.
  for (pid_t pid : {by_file.pid(), by_arg.pid()}) {
    auto one = table.process(pid);
    ASSERT_TRUE(one) << pid;
    EXPECT_EQ(one->pid, pid);
    EXPECT_TRUE(std::any_of(one->exe_names.begin(), one->exe_names.end(),
                            [](const std::string& n) { return exe_names_equal(n, kGame); }));
  }
  EXPECT_FALSE(table.process(0));
  EXPECT_FALSE(ProcProcessTable("/nonexistent-proc").process(table.own_pid()));
}

}  // namespace
}  // namespace vo::platform
