#pragma once
// A running application around the recording fake shell, for the tray, window-event,
// deep-link, webview and start-up tests.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "src/app/app_state.h"
#include "src/app/application.h"
#include "src/app/tray.h"
#include "tests/app/app_test_support.h"
#include "tests/support/app_world.h"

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

// The application over the recording fake shell (a tray built on it follows the language).
struct LifeFixture : AppWorld {
  // `saver`: run the settings saver on the system clock (the quit path waits for it).
  explicit LifeFixture(bool saver = false, const std::string& settings_json = "")
      : AppWorld({.settings_json = settings_json.empty() ? std::nullopt : std::optional(settings_json),
                  .saver = saver,
                  .application = true}) {
    app->flush_timeout = std::chrono::seconds(2);
  }
};

}  // namespace vo::test
