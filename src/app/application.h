#pragma once
// The application handle: what the tray, the window events, deep links and the threads of
// start-up reach the running program through. Built once by start-up and kept for the whole
// process; tests build their own around a fake shell.
#include <atomic>
#include <chrono>

#include "src/app/app_state.h"
#include "src/app/events.h"
#include "src/app/webview_health.h"
#include "src/base/worker_pool.h"
#include "src/shell/shell.h"

namespace vo::app {

struct Application {
  Application(shell::Shell& shell, AppState& state, WebviewHealth& webviews, SnapshotSources snapshot = {})
      : shell(shell), state(state), webviews(webviews), snapshot(std::move(snapshot)) {}
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  shell::Shell& shell;
  AppState& state;
  WebviewHealth& webviews;
  // What the state snapshot needs of the position pipeline and the companion service.
  SnapshotSources snapshot;
  // Set once by the quit path and never cleared: while the shell closes its windows on the
  // way out, the main window's close request is no longer turned into a hide.
  std::atomic<bool> quitting{false};
  // How long the quit path waits for a pending settings save to reach the disk.
  std::chrono::milliseconds flush_timeout{std::chrono::seconds(5)};
  // Finishes deep links: a few at once, the rest wait their turn (a launch may carry
  // hundreds of links, and each may wait for a network exchange).
  WorkerPool deep_link_tasks{"deep-link", 4, IdleWorkers::Leave};
};

}  // namespace vo::app
