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
#include "src/commands/update_client.h"
#include "src/hotkeys/module.h"
#include "src/kestrova/running.h"
#include "src/mapdata/module.h"
#include "src/maproom/running.h"
#include "src/minimap/module.h"
#include "src/position/module.h"
#include "src/program/modules.h"
#include "src/waypoints/module.h"
#include "src/vornpilot/running.h"
#include "tests/support/app_world.h"
#include "tests/support/log_recorder.h"

namespace vo::test {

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

// The JSON of an answer that is expected to be a success and valid JSON.
inline json::Value answer_json(const Answer& a) {
  EXPECT_TRUE(a.ok) << a.text;
  auto v = json::parse(a.text);
  EXPECT_TRUE(v.has_value()) << a.text;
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

// The minimap's client as a test sets it: each toggle runs the function given.
struct TestMinimap final : minimap::MinimapClient {
  std::function<void()> toggle_map_view;
  std::function<bool()> toggle_minimap_expand;
  std::function<bool()> minimap_is_expanded;
  void toggle_view() override { toggle_map_view(); }
  bool toggle_expanded() override { return toggle_minimap_expand(); }
  bool is_expanded() override { return minimap_is_expanded(); }
};

// The hotkeys' client as a test sets it.
struct TestHotkeys final : hotkeys::HotkeyClient {
  std::function<void()> apply_hotkeys;
  std::function<bool(const core::HotkeyCombo& combo)> probe_hotkey;
  void apply() override { apply_hotkeys(); }
  bool probe(const core::HotkeyCombo& combo) override { return probe_hotkey(combo); }
};

// The map-data downloads as a test sets them.
struct TestMapDownloads final : mapdata::MapDownloads {
  std::function<void(bool force)> fetch_all;
  std::function<Done(mapdata::BasemapVariant variant)> download_basemap;
  void fetch(bool force) override { fetch_all(force); }
  Done download(mapdata::BasemapVariant variant) override { return download_basemap(variant); }
};

// The updater as a test sets it.
struct TestUpdates final : commands::UpdateClient {
  std::function<std::string()> update_status;
  std::function<Done()> install_update;
  std::string status() override { return update_status(); }
  Done install() override { return install_update(); }
};

// One of each service the command bodies reach; a test fills the members it needs (before or
// after the world is built), and an empty member answers "unavailable". The later subsystems'
// clients are the real ones, made by the test before the world (none: "unavailable").
struct TestClients {
  TestUpdates update;  // provided by the test once it set the functions
  TestMinimap minimap;  // provided by the test once it set the functions
  TestHotkeys hotkeys;  // provided by the test once it set the functions
  TestMapDownloads maps;  // provided by the test once it set the functions
  std::shared_ptr<maproom::RoomClient> room;
  std::shared_ptr<kestrova::PlatformClient> platform;
  std::shared_ptr<vornpilot::CompanionClient> companion;
};

// The clients as the modules of the program hand them over: each one points into `all`.
inline std::vector<commands::Module> test_modules(const std::shared_ptr<TestClients>& all) {
  commands::Clients core;
  std::vector<commands::Module> modules;
  modules.push_back(program::core_module(std::move(core)));
  modules.push_back(position::module());
  modules.push_back(waypoints::module());
  modules.push_back(minimap::module());
  modules.push_back(hotkeys::module());
  modules.push_back(mapdata::module());
  modules.push_back(maproom::module(all->room));
  modules.push_back(kestrova::module(all->platform));
  modules.push_back(vornpilot::module(all->companion));
  return modules;
}

// An application whose data folders live in a temporary folder, with the program's state
// snapshot, and a dispatcher installed on the recording shell.
struct CommandWorld : AppWorld {
  std::unique_ptr<commands::Dispatcher> dispatcher;
  Answers answers;
  int calls = 0;

  std::shared_ptr<TestClients> all;
  dino::DinoUpdates dino;

  explicit CommandWorld(TestClients clients = {}, std::optional<std::string> settings_json = {})
      : AppWorld({.settings_json = std::move(settings_json), .application = true}),
        all(std::make_shared<TestClients>(std::move(clients))) {
    std::vector<commands::Module> modules = test_modules(all);
    app->snapshot = program::snapshot_sources(shell, *state, dino, modules);
    dispatcher = std::make_unique<commands::Dispatcher>(*app, *program::command_table(modules),
                                                        program::command_clients(modules));
    dispatcher->install();
  }
  ~CommandWorld() {
    if (dispatcher) dispatcher->wait_idle(std::chrono::seconds(30));
    dispatcher.reset();
  }

  TestClients& clients() { return *all; }
  // Hands the commands a client after the world was built (not owned: it must outlive the
  // calls that reach it).
  template <class Client>
  void provide(Client& client) {
    dispatcher->context().clients.provide(std::shared_ptr<Client>(&client, [](Client*) {}));
  }
  // Hands the commands one of the test's clients, sharing the ownership of them all.
  template <class Client, class Member>
  void provide(Member TestClients::*member) {
    dispatcher->context().clients.provide(std::shared_ptr<Client>(all, &(all.get()->*member)));
  }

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

// Makes `source` the basemap of the settings document.
inline void use_source(CommandWorld& w, const std::string& source) {
  w.state->settings.with([&](json::Value& s) { s["map"]["basemap"] = source; });
}

}  // namespace vo::test
