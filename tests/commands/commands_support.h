#pragma once
// What the command tests share: an application state in a temporary folder, the recording
// shell with the dispatcher installed, a recorder of answers and a log recorder.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/app/app_state.h"
#include "src/app/data_dirs.h"
#include "src/base/clock.h"
#include "src/base/log.h"
#include "src/commands/dispatcher.h"
#include "src/platform/fake/fake_env.h"
#include "tests/support/fake_shell.h"
#include "tests/support/temp_dir.h"

namespace vo::test {

using commands::CommandServices;
using commands::Done;
using commands::JsonText;

class TestClock final : public Clock {
 public:
  double monotonic_seconds() override { return mono_.load(); }
  int64_t unix_millis() override { return 1'700'000'000'000 + static_cast<int64_t>(mono_.load() * 1000); }
  void sleep_for(std::chrono::milliseconds d) override { mono_.store(mono_.load() + d.count() / 1000.0); }
  void advance(double s) { mono_.store(mono_.load() + s); }

 private:
  std::atomic<double> mono_{1000.0};
};

class Logs {
 public:
  Logs() { log::set_test_sink(&Logs::sink, this); }
  ~Logs() { log::set_test_sink(nullptr, nullptr); }
  std::vector<log::Record> records() {
    std::lock_guard lock(mu_);
    return records_;
  }
  bool any_contains(const std::string& needle) {
    for (auto& r : records())
      if (r.message.find(needle) != std::string::npos) return true;
    return false;
  }

 private:
  static void sink(const log::Record& r, void* user) {
    auto* self = static_cast<Logs*>(user);
    std::lock_guard lock(self->mu_);
    self->records_.push_back(r);
  }
  std::mutex mu_;
  std::vector<log::Record> records_;
};

struct Answer {
  bool ok = false;
  std::string text;  // JSON on success, the error text on failure
};

// Collects the answers of calls, in the order in which they arrive.
class Answers {
 public:
  std::function<void(bool, std::string)> responder(std::string tag) {
    return [this, tag](bool ok, std::string text) {
      std::lock_guard lock(mu_);
      order_.push_back(tag);
      by_tag_[tag].push_back({ok, std::move(text)});
      cv_.notify_all();
    };
  }
  // Waits for the first answer of `tag`.
  std::optional<Answer> wait(const std::string& tag, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, timeout, [&] { return by_tag_.count(tag) && !by_tag_[tag].empty(); })) return std::nullopt;
    return by_tag_[tag].front();
  }
  size_t count(const std::string& tag) {
    std::lock_guard lock(mu_);
    return by_tag_.count(tag) ? by_tag_[tag].size() : 0;
  }
  std::vector<std::string> order() {
    std::lock_guard lock(mu_);
    return order_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::vector<Answer>> by_tag_;
  std::vector<std::string> order_;
};

// An application state whose data folders live in a temporary folder, and a dispatcher
// installed on the recording shell.
struct CommandWorld {
  TempDir dir;
  platform::FakeEnvironment env;
  TestClock clock;
  FakeShell shell;
  std::unique_ptr<app::AppState> state;
  std::unique_ptr<commands::Dispatcher> dispatcher;
  Answers answers;
  int calls = 0;

  explicit CommandWorld(commands::CommandServices services = {}, std::optional<std::string> settings_json = {}) {
    env.set("APPDATA", (dir.path() / "roaming").string()).set("LOCALAPPDATA", (dir.path() / "local").string());
    env.home = dir.path();
    env.cwd = dir.path();
    if (settings_json) write_file(roaming() / "settings.json", *settings_json);
    app::AppStateConfig config;
    config.env = &env;
    config.clock = &clock;
    config.start_saver_thread = false;
    state = app::build_app_state(std::move(config));
    dispatcher = std::make_unique<commands::Dispatcher>(shell, *state, std::move(services));
    dispatcher->install();
  }
  ~CommandWorld() {
    if (dispatcher) dispatcher->wait_idle(std::chrono::seconds(30));
    dispatcher.reset();
  }

  std::filesystem::path roaming() const { return dir.path() / "roaming" / "VaelmorCorvanOverlay"; }
  std::filesystem::path local() const { return dir.path() / "local" / "VaelmorCorvanOverlay"; }
  commands::CommandServices& services() { return dispatcher->context().services; }

  // Sends one call through the shell; returns the tag under which its answer arrives.
  std::string send(const std::string& command, const std::string& args_json = "{}") {
    std::string tag = command + "#" + std::to_string(++calls);
    shell::Invoke inv;
    inv.command = command;
    inv.args_json = args_json;
    inv.window_label = "main";
    inv.own_page = true;
    inv.respond = answers.responder(tag);
    shell.fire_invoke(std::move(inv));
    return tag;
  }
  // Sends and waits for the answer.
  Answer call(const std::string& command, const std::string& args_json = "{}") {
    auto a = answers.wait(send(command, args_json));
    return a ? *a : Answer{false, "<no answer>"};
  }
};

}  // namespace vo::test

namespace vo::test {
// Switches the working folder for the life of the object.
class ScopedCwdForTest {
 public:
  explicit ScopedCwdForTest(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCwdForTest() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};
}  // namespace vo::test
