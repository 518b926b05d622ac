#pragma once
// A companion client over the recording shell and a temporary data folder, talking to the
// fake companion service on plain loopback http. Threads it would start are kept, so a test
// runs a watcher or a worker itself, on the hand-driven clock.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/platform/fake/fake_protection.h"
#include "src/app/settings_patch.h"
#include "src/vornpilot/companion.h"
#include "tests/support/app_world.h"
#include "tests/support/fake_companion.h"

namespace vo::vornpilot {

struct CompanionRig {
  test::AppWorld world{test::AppWorldOptions{.application = true}};
  test::FakeCompanion service{{{"tok-1", "7656"}}, test::HttpServer::Mode::Plain};
  std::unique_ptr<platform::DataProtection> protection = platform::make_fake_protection();
  CredentialStore store{world.local(), protection.get()};
  std::vector<std::pair<std::string, std::function<void()>>> threads;
  std::vector<std::array<double, 3>> positions;
  dino::DinoUpdates updates;
  std::unique_ptr<Companion> companion;

  explicit CompanionRig(std::function<void(CompanionConfig&)> adjust = {}) {
    CompanionConfig config;
    config.api_base_url = service.base_url();
    config.translate_base_url = service.base_url();
    config.local_data_dir = world.local();
    config.updates = &updates;
    config.apply_position = [this](double x, double y, double z) { positions.push_back({x, y, z}); };
    config.start_thread = [this](std::string name, std::function<void()> body) {
      threads.emplace_back(std::move(name), std::move(body));
      return true;
    };
    if (adjust) adjust(config);
    companion = std::make_unique<Companion>(*world.app, store, world.clock, std::move(config));
  }

  Companion& c() { return *companion; }
  test::FakeShell& shell() { return world.shell; }
  // Runs the threads started so far (and those they start), oldest first.
  void run_threads() {
    while (!threads.empty()) {
      auto body = std::move(threads.front().second);
      threads.erase(threads.begin());
      body();
    }
  }
  std::vector<std::string> payloads(const std::string& event) {
    std::vector<std::string> out;
    for (auto& e : world.events(event)) out.push_back(e.payload_json);
    return out;
  }
  void patch(const json::Value& p) { (void)app::patch_settings(*world.state, world.shell, p); }
  json::Value settings() {
    return world.state->settings.with([](const json::Value& doc) { return doc; });
  }
};

}  // namespace vo::vornpilot
