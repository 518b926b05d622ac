#pragma once
// Drives a headless shell in-process: input lines go in through a channel, output lines are
// collected and can be waited for.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/base/channel.h"
#include "src/base/json.h"
#include "src/shell/headless/headless_shell.h"

namespace vo::test {

class HeadlessRig {
 public:
  explicit HeadlessRig(std::optional<int> serve_port = std::nullopt) {
    shell::HeadlessOptions o;
    o.serve_port = serve_port;
    o.read_line = [this]() { return input.receive(); };
    o.write_line = [this](const std::string& line) {
      {
        std::lock_guard lock(mu);
        lines.push_back(line);
      }
      cv.notify_all();
    };
    o.drain_timeout = std::chrono::milliseconds(3000);
    shell = std::make_unique<shell::HeadlessShell>(std::move(o));
  }
  ~HeadlessRig() {
    input.close();
    if (runner.joinable()) runner.join();
  }

  void start() {
    runner = std::thread([this] { exit_code = shell->run(); });
  }
  void send(const std::string& line) { input.send(line); }
  // Closes the input and waits for run() to return.
  int finish() {
    input.close();
    if (runner.joinable()) runner.join();
    return exit_code;
  }

  // Waits for the first line (from `from` on) that contains `needle`; empty on time-out.
  std::string wait_for(const std::string& needle, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mu);
    std::string found;
    cv.wait_for(lock, timeout, [&] {
      for (const auto& l : lines)
        if (l.find(needle) != std::string::npos) {
          found = l;
          return true;
        }
      return false;
    });
    return found;
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lock(mu);
    return lines;
  }
  // The parsed line with "id" equal to `id`; null when none (yet).
  json::Value answer(int id, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::string l = wait_for("{\"id\":" + std::to_string(id) + ",", timeout);
    if (l.empty()) return nullptr;
    return json::parse(l).value_or(nullptr);
  }

  Channel<std::string> input;
  std::unique_ptr<shell::HeadlessShell> shell;
  std::thread runner;
  int exit_code = -1;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> lines;
};

// The windows the program runs with: the configured main window and the minimap.
inline shell::WindowSpec main_spec() {
  shell::WindowSpec s;
  s.label = "main";
  s.url = "index.html";
  s.title = "Vaelmor Corvan Overlay";
  s.width = 1200;
  s.height = 800;
  s.min_width = 900;
  s.min_height = 600;
  return s;
}

inline shell::WindowSpec minimap_spec() {
  shell::WindowSpec s;
  s.label = "minimap";
  s.url = "minimap.html";
  s.title = "minimap";
  s.width = 260;
  s.height = 260;
  s.resizable = false;
  s.decorated = false;
  s.transparent = true;
  s.always_on_top = true;
  s.focusable = false;
  s.skip_taskbar = true;
  s.shadow = false;
  s.visible = false;
  return s;
}

inline shell::WindowSpec login_spec() {
  shell::WindowSpec s;
  s.label = "vornpilot-login";
  s.url = "https://companion.invalid/login";
  s.external = true;
  s.width = 520;
  s.height = 760;
  return s;
}

}  // namespace vo::test
