// The Steam token sign-in on the desktop shell under a real display: the login window opens
// on the fake companion's sign-in page, whose redirect to `vorn-overlay` the navigation
// handler catches; the watcher stores the token and the window closes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "src/app/app_state.h"
#include "src/app/application.h"
#include "src/base/thread.h"
#include "src/platform/fake/fake_env.h"
#include "src/platform/fake/fake_protection.h"
#include "src/shell/gtk/gtk_shell.h"
#include "src/vornpilot/login_window.h"
#include "src/vornpilot/token_sign_in.h"
#include "tests/support/fake_companion.h"
#include "tests/support/temp_dir.h"

namespace vo::vornpilot {
namespace {

// Three threads take part: the shell's loop holds the test's own thread, `driver` starts the
// sign-in and waits for it, and the watcher runs on a thread of its own.
TEST(GtkSteamSignIn, TheRedirectIsCaughtTheTokenStoredAndTheWindowClosed) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  auto made = shell::make_gtk_shell();
  if (!made) GTEST_SKIP() << made.error();
  shell::Shell& sh = **made;

  // Declared ahead of the state, store and companion that use its paths, so it is destroyed after
  // them.
  test::TempDir dir;
  platform::FakeEnvironment env;
  env.set("APPDATA", (dir.path() / "roaming").string()).set("LOCALAPPDATA", (dir.path() / "local").string());
  env.home = dir.path();
  env.cwd = dir.path();
  app::AppStateConfig state_config;
  state_config.env = &env;
  state_config.start_saver_thread = false;
  auto state = app::build_app_state(state_config);
  app::WebviewHealth webviews(system_clock());
  app::Application application(sh, *state, webviews);

  test::FakeCompanion service{{{"tok-1", "7656"}}, test::HttpServer::Mode::Plain};
  auto protection = platform::make_fake_protection();
  CredentialStore store(dir.path() / "local", protection.get());
  dino::DinoUpdates updates;
  // Written on the watcher's thread and read on the driver's, hence atomic.
  std::atomic<bool> watcher_done{false};
  CompanionConfig config;
  config.api_base_url = service.base_url();
  config.local_data_dir = dir.path() / "local";
  config.updates = &updates;
  // The watcher runs for real; the worker that a sign-in starts is not wanted here.
  config.start_thread = [&watcher_done](std::string name, std::function<void()> body) {
    if (name != "vornpilot-steam-login") return true;
    // The flag is raised after the body returns, so whoever sees it set also sees the watcher's
    // work finished.
    return spawn(std::move(name), [&watcher_done, body = std::move(body)] {
      body();
      watcher_done = true;
    });
  };
  Companion c(application, store, system_clock(), std::move(config));
  // Installed before the sign-in starts, so the login window's events have a handler from the
  // beginning.
  sh.on_window_event([&c](const shell::WindowEvent& e) {
    on_login_window_event(c, e);
    return false;
  });

  std::atomic<bool> opened{false};
  std::thread driver([&] {
    opened = vornpilot_token_login(c).has_value();
    // Waits at most 200 × 100 ms, about 20 s, and not at all when the window failed to open.
    // Either way exit() follows; without it run() would keep the test waiting.
    for (int i = 0; i < 200 && opened && !watcher_done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    sh.exit(0);
  });
  EXPECT_EQ(sh.run(), 0);
  // Joined before the first ASSERT: an early return would otherwise destroy a joinable thread and
  // terminate the process.
  driver.join();

  ASSERT_TRUE(opened);
  ASSERT_TRUE(watcher_done) << "the sign-in did not conclude";
  EXPECT_EQ(service.count("/api/overlay/auth/steam"), 1u);
  EXPECT_EQ(store.load_vornpilot_token(), (OverlayToken{"tok-1", "7656"}));
  EXPECT_FALSE(sh.has_window("vornpilot-login"));
  EXPECT_FALSE(c.login_pending);
  auto mode = state->settings.with([](const json::Value& doc) { return doc["vornpilot"]["auth_mode"]; });
  EXPECT_EQ(mode, "token");
}

}  // namespace
}  // namespace vo::vornpilot
