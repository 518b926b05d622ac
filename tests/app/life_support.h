#pragma once
// A running application around the recording fake shell, for the tray, window-event,
// deep-link, webview and start-up tests.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "src/app/app_state.h"
#include "src/app/application.h"
#include "src/app/tray.h"
#include "tests/app/app_test_support.h"
#include "tests/support/fake_shell.h"
#include "tests/support/temp_dir.h"

namespace vo::test {

inline shell::WindowSpec visible_window(const std::string& label) {
  shell::WindowSpec s;
  s.label = label;
  s.url = label == "minimap" ? "minimap.html" : "index.html";
  s.visible = true;
  return s;
}

// Waits up to two seconds for `done`; true when it held.
inline bool eventually(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

struct LifeFixture {
  TempDir tmp;
  FakeEnvironment env{{{"APPDATA", (tmp / "r").string()}, {"LOCALAPPDATA", (tmp / "l").string()}}};
  ManualClock clock;
  FakeShell shell;
  std::unique_ptr<app::AppState> state;
  std::unique_ptr<app::WebviewHealth> health;
  std::unique_ptr<app::Application> app;

  // `saver`: run the settings saver on the system clock (the quit path waits for it).
  explicit LifeFixture(bool saver = false, const std::string& settings_json = "") {
    if (!settings_json.empty()) write_file(settings_path(), settings_json);
    app::AppStateConfig c;
    c.env = &env;
    c.clock = saver ? nullptr : &clock;
    c.start_saver_thread = saver;
    c.refresh_tray_menu = [this] { app::refresh_tray_menu(*app); };
    state = app::build_app_state(std::move(c));
    health = std::make_unique<app::WebviewHealth>(clock);
    app = std::make_unique<app::Application>(shell, *state, *health);
    app->flush_timeout = std::chrono::seconds(2);
  }
  std::filesystem::path settings_path() const { return tmp / "r" / "VaelmorCorvanOverlay" / "settings.json"; }
  std::filesystem::path local_dir() const { return tmp / "l" / "VaelmorCorvanOverlay"; }
};

}  // namespace vo::test
