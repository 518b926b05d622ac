#pragma once
// What the command tests share: the application world (a state in a temporary folder, the
// hand-driven clock, the recording shell) with the dispatcher installed, a recorder of answers
// and a log recorder.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/app/data_dirs.h"
#include "src/base/json.h"
#include "src/base/log.h"
#include "src/commands/dispatcher.h"
#include "tests/support/app_world.h"
#include "tests/support/log_recorder.h"

namespace vo::test {

using commands::CommandServices;
using commands::Done;
using commands::JsonText;

struct Answer {
  bool ok = false;
  std::string text;  // JSON on success, the error text on failure
};

// The JSON of an answer that is expected to be a success.
inline json::Value parsed(const Answer& a) {
  EXPECT_TRUE(a.ok) << a.text;
  auto v = json::parse(a.text);
  return v ? *v : json::Value();
}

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
struct CommandWorld : AppWorld {
  std::unique_ptr<commands::Dispatcher> dispatcher;
  Answers answers;
  int calls = 0;

  explicit CommandWorld(commands::CommandServices services = {}, std::optional<std::string> settings_json = {})
      : AppWorld({.settings_json = std::move(settings_json)}) {
    dispatcher = std::make_unique<commands::Dispatcher>(shell, *state, std::move(services));
    dispatcher->install();
  }
  ~CommandWorld() {
    if (dispatcher) dispatcher->wait_idle(std::chrono::seconds(30));
    dispatcher.reset();
  }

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
