// The desktop shell under a real display: when the web process behind a page dies, the
// window says so with the engine's reason, and a reload brings the page back; the program's
// own pages share one web process.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "src/shell/config_link.h"
#include "src/shell/gtk/gtk_shell.h"

namespace {

namespace fs = std::filesystem;

// The parent id in /proc/PID/stat (the name in field 2 may hold blanks); 0 when gone.
pid_t parent_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  char state = 0;
  int ppid = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2) return 0;
  return ppid;
}

// The WebKit web processes below this test process (the sandbox may put one in between).
std::vector<pid_t> own_web_processes() {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& d : fs::directory_iterator("/proc", ec)) {
    pid_t pid = static_cast<pid_t>(std::atoi(d.path().filename().c_str()));
    if (pid <= 0) continue;
    std::ifstream comm(d.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (!name.starts_with("WebKitWebProces")) continue;
    for (pid_t p = parent_of(pid); p > 1; p = parent_of(p)) {
      if (p == getpid()) {
        out.push_back(pid);
        break;
      }
    }
  }
  return out;
}

// The shell under the display, when there is one.
class GtkWebProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    auto made = vo::shell::make_gtk_shell();
    if (!made) GTEST_SKIP() << made.error();
    made_ = std::move(*made);
  }
  std::unique_ptr<vo::shell::Shell> made_;
};

TEST_F(GtkWebProcess, ADeadWebProcessIsReportedWithItsReasonAndAReloadBringsThePageBack) {
  auto& shell = *made_;

  std::mutex mu;
  int loads = 0;  // pages that reached the host
  std::vector<vo::shell::WindowEvent> ended;
  shell.on_invoke([&](vo::shell::Invoke inv) {
    if (inv.command == "report") {
      std::lock_guard lock(mu);
      ++loads;
    }
    inv.respond(true, "null");
  });
  shell.on_window_event([&](const vo::shell::WindowEvent& e) {
    if (e.kind != vo::shell::WindowEventKind::WebProcessTerminated) return false;
    {
      std::lock_guard lock(mu);
      ended.push_back(e);
    }
    (void)shell.reload(e.label);  // what the program's webview upkeep does
    return false;
  });
  vo::shell::WindowSpec spec = vo::shell::cfg::configured_windows().at(0);
  ASSERT_TRUE(shell.create_window(spec));

  const std::string probe = R"JS((() => {
    const b = window.__VO_BRIDGE__;
    if (!b || window.__reported) return;
    window.__reported = true;
    b.invoke("report", {});
  })())JS";
  std::atomic<bool> killed{false};
  std::string failure;
  std::thread driver([&] {
    auto count = [&] {
      std::lock_guard lock(mu);
      return loads;
    };
    for (int i = 0; i < 300 && count() < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (count() == 1 && !killed) {
        auto victims = own_web_processes();
        if (victims.empty()) {
          failure = "no web process found below the test";
          break;
        }
        for (pid_t p : victims) kill(p, SIGKILL);
        killed = true;
      }
      (void)shell.eval("main", probe);
    }
    shell.exit(0);
  });
  EXPECT_EQ(shell.run(), 0);
  driver.join();
  ASSERT_TRUE(failure.empty()) << failure;

  std::lock_guard lock(mu);
  ASSERT_TRUE(killed) << "the page never reported";
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].label, "main");
  EXPECT_EQ(ended[0].reason, "crashed");
  EXPECT_EQ(loads, 2) << "the reloaded page never reported";
}

TEST_F(GtkWebProcess, TheOwnPagesShareOneWebProcess) {
  auto& shell = *made_;

  std::mutex mu;
  std::set<std::string> reported;  // the windows whose page reached the host
  shell.on_invoke([&](vo::shell::Invoke inv) {
    if (inv.command == "report") {
      std::lock_guard lock(mu);
      reported.insert(inv.window_label);
    }
    inv.respond(true, "null");
  });
  vo::shell::WindowSpec main = vo::shell::cfg::configured_windows().at(0);
  vo::shell::WindowSpec minimap = main;
  minimap.label = "minimap";
  minimap.url = "minimap.html";
  minimap.visible = false;  // hidden, as the minimap is while no game runs
  // An earlier test's web process may still be on its way out: only new ones count.
  const std::vector<pid_t> earlier = own_web_processes();
  ASSERT_TRUE(shell.create_window(main));
  ASSERT_TRUE(shell.create_window(minimap));

  const std::string probe = R"JS((() => {
    const b = window.__VO_BRIDGE__;
    if (b && !window.__reported) { window.__reported = true; b.invoke("report", {}); }
  })())JS";
  size_t processes = 0;
  std::thread driver([&] {
    auto both = [&] {
      std::lock_guard lock(mu);
      return reported.size() == 2;
    };
    for (int i = 0; i < 300 && !both(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      (void)shell.eval("main", probe);
      (void)shell.eval("minimap", probe);
    }
    for (pid_t p : own_web_processes())
      if (std::find(earlier.begin(), earlier.end(), p) == earlier.end()) ++processes;
    shell.exit(0);
  });
  EXPECT_EQ(shell.run(), 0);
  driver.join();
  {
    std::lock_guard lock(mu);
    ASSERT_EQ(reported.size(), 2u) << "a page never reported";
  }
  EXPECT_EQ(processes, 1u);
}

}  // namespace
