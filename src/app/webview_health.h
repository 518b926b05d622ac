#pragma once
// Keeping the two webviews ("main" and "minimap") responsive and light:
//  - a registry from window label to window handle, through which any thread learns
//    whether a window is tracked (visibility itself is asked of the shell by label);
//  - per-label visibility generations, so that a later show or hide cancels a trim that
//    is still waiting;
//  - a watchdog that repairs a visible window whose webview was left suspended;
//  - a delayed memory trim 1.5 s after a window is hidden, and a restore when it is shown;
//
// The microphone permission of the main window's page is answered by the window shell
// itself, which installs its rule as it builds a webview: microphone requests of the
// program's own pages are allowed, every other request keeps the engine's default.
//
// WebKitGTK has no memory target, suspend or resume: the shell keeps those calls as
// recorded no-ops (visible to tests), and the decisions here stay the same on every engine.
// Nothing returns an error; failures are warnings under `vaelmor_overlay_lib::webview_mem`.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/base/clock.h"
#include "src/shell/shell.h"

namespace vo::app {

inline constexpr const char* kWebviewTarget = "vaelmor_overlay_lib::webview_mem";
inline constexpr std::chrono::milliseconds kWatchdogPeriod{500};
inline constexpr std::chrono::milliseconds kTrimDelay{1500};
// A page whose web process died is reloaded at most this often in any minute, so a page that
// takes its engine down on every load does not spin.
inline constexpr size_t kCrashReloadsPerMinute = 3;
inline constexpr double kCrashReloadWindowSeconds = 60.0;

// A window's native id where the shell can tell it (X11); elsewhere a token the program
// gives each window it tracks. Either way a destroyed and re-made window never matches an
// old entry.
using WindowHandle = uint64_t;

class WindowRegistry {
 public:
  void register_window(const std::string& label, WindowHandle handle);  // inserts or replaces
  std::optional<WindowHandle> lookup(const std::string& label) const;
  void unregister_window(const std::string& label);  // an absent label is no error

 private:
  mutable std::mutex mu_;
  std::map<std::string, WindowHandle> handles_;
};

class VisibilityGenerations {
 public:
  // Inserts the label with 0 when absent, then adds 1; returns the new value.
  uint64_t bump(const std::string& label);
  // 0 for a label never bumped.
  uint64_t current(const std::string& label) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, uint64_t> generations_;
};

// The webview upkeep of one run: registry, generations and handle tokens.
class WebviewHealth {
 public:
  explicit WebviewHealth(Clock& clock) : clock_(clock) {}

  WindowRegistry registry;
  VisibilityGenerations generations;

  // The window's native id, else a fresh token; none when the shell has no window of that label.
  std::optional<WindowHandle> native_handle(shell::Shell& shell, const std::string& label);

  Clock& clock() { return clock_; }

  // When the next reload of `label` after a dead web process may run, in seconds from now,
  // by crash_reload_delay over this window's earlier reloads (which it records).
  double next_crash_reload(const std::string& label);

 private:
  Clock& clock_;
  std::mutex mu_;
  WindowHandle next_handle_ = 1;
  std::map<std::string, std::vector<double>> crash_reloads_;
};

// The rate rule of the reloads after a dead web process: `reloads` holds the monotonic times
// of the window's earlier reloads, oldest first (those that are due later included). The new
// reload runs at the earliest time from `now` on that keeps at most kCrashReloadsPerMinute of
// them in any 60 s; that time is added to `reloads` and its distance from `now` returned.
double crash_reload_delay(std::vector<double>& reloads, double now);

// --- webview upkeep (callers on any thread; the webview work runs on the event loop) ---

// Lowers the webview's memory target.
void trim_webview_memory(shell::Shell& shell, const std::string& label);
// Bumps the label's generation (cancelling a pending trim), then resumes the webview, puts
// its memory target back to normal and makes it visible again.
void restore_webview(WebviewHealth& health, shell::Shell& shell, const std::string& label);
// Bumps the generation and starts a thread that trims after 1.5 s when the window is still
// hidden, still registered and no later bump happened. False when the thread could not start.
bool schedule_webview_trim(WebviewHealth& health, shell::Shell& shell, const std::string& label);
// The check a scheduled trim makes once its delay is over; true when it trimmed.
bool trim_if_still_hidden(WebviewHealth& health, shell::Shell& shell, const std::string& label,
                          uint64_t generation);

// The repair of one visible webview, on the event loop: a suspended webview is woken, its
// memory target set to normal ("webview '{}' visible but suspended — self-healing").
void webview_self_heal(shell::Shell& shell, const std::string& label);
// One watchdog turn: for "main" then "minimap", a registered, visible window that the shell
// has gets the self-heal handed to the event loop.
void webview_watchdog_tick(WebviewHealth& health, shell::Shell& shell);
// The thread body: a turn every 500 ms, forever, on an engine that can leave a webview
// suspended; elsewhere it ends at once.
void webview_watchdog_thread(WebviewHealth& health, shell::Shell& shell);

// The shell saw the web process behind `label` end: logged with the engine's reason ("webview
// '{}' web process terminated ({}) — reloading"), and the page reloaded, at once or, past the
// rate, once the rule allows (a thread waits for it). False when that thread could not start.
bool on_web_process_terminated(WebviewHealth& health, shell::Shell& shell, const std::string& label,
                               const std::string& reason);

}  // namespace vo::app
