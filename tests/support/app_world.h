#pragma once
// An application state whose data folders live in a temporary folder: a scripted environment
// (APPDATA, LOCALAPPDATA, home and working folder under the temporary folder), the hand-driven
// clock, the recording shell and, when asked, the webview upkeep and the Application handle.
// Header-only: the support library stands on vo_base alone, while every test program that uses
// this links vo_app.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/app/app_state.h"
#include "src/app/application.h"
#include "src/app/webview_health.h"
#include "src/platform/fake/fake_env.h"
#include "tests/support/fake_shell.h"
#include "tests/support/manual_clock.h"
#include "tests/support/temp_dir.h"

namespace vo::test {

struct AppWorldOptions {
  // Stored as settings.json before the state is built.
  std::optional<std::string> settings_json;
  // Run the settings saver thread; the state then runs on the system clock (the saver waits in
  // real time), while the webview upkeep keeps the hand-driven clock.
  bool saver = false;
  // Also build the webview upkeep and the Application over the recording shell.
  bool application = false;
};

struct AppWorld {
  TempDir dir;
  platform::FakeEnvironment env;
  ManualClock clock;
  FakeShell shell;
  std::unique_ptr<app::AppState> state;
  std::unique_ptr<app::WebviewHealth> webviews;  // with `application`
  std::unique_ptr<app::Application> app;         // with `application`

  explicit AppWorld(AppWorldOptions options = {}) {
    env.set("APPDATA", (dir.path() / "roaming").string()).set("LOCALAPPDATA", (dir.path() / "local").string());
    env.home = dir.path();
    env.cwd = dir.path();
    if (options.settings_json) write_file(settings_path(), *options.settings_json);
    app::AppStateConfig config;
    config.env = &env;
    config.clock = options.saver ? nullptr : &clock;
    config.start_saver_thread = options.saver;
    state = app::build_app_state(std::move(config));
    if (options.application) {
      webviews = std::make_unique<app::WebviewHealth>(clock);
      app = std::make_unique<app::Application>(shell, *state, *webviews);
    }
  }
  AppWorld(const AppWorld&) = delete;
  AppWorld& operator=(const AppWorld&) = delete;

  std::filesystem::path roaming() const { return dir.path() / "roaming" / "VaelmorCorvanOverlay"; }
  std::filesystem::path local() const { return dir.path() / "local" / "VaelmorCorvanOverlay"; }
  std::filesystem::path settings_path() const { return roaming() / "settings.json"; }

  // The events of that name emitted so far, in order.
  std::vector<FakeShell::Emitted> events(const std::string& name) {
    std::vector<FakeShell::Emitted> out;
    for (auto& e : shell.emitted())
      if (e.event == name) out.push_back(e);
    return out;
  }
};

}  // namespace vo::test
