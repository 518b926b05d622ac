// The desktop shell under a real display: when the web process behind a page dies, the
// window says so with the engine's reason, and a reload brings the page back.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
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

TEST(GtkWebProcess, ADeadWebProcessIsReportedWithItsReasonAndAReloadBringsThePageBack) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  auto made = vo::shell::make_gtk_shell();
  if (!made) GTEST_SKIP() << made.error();
  auto& shell = **made;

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

}  // namespace
