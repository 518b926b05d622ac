#include "src/app/webview_health.h"

#include <algorithm>
#include <cmath>

#include "src/base/log.h"
#include "src/base/thread.h"

namespace vo::app {

namespace {

void reload_dead_page(shell::Shell& shell, const std::string& label) {
  if (auto r = shell.reload(label); !r) VO_WARN(kWebviewTarget, "webview '{}' reload failed: {}", label, r.error());
}

}  // namespace

void WindowRegistry::register_window(const std::string& label, WindowHandle handle) {
  std::lock_guard lock(mu_);
  handles_[label] = handle;
}

std::optional<WindowHandle> WindowRegistry::lookup(const std::string& label) const {
  std::lock_guard lock(mu_);
  auto it = handles_.find(label);
  if (it == handles_.end()) return std::nullopt;
  return it->second;
}

void WindowRegistry::unregister_window(const std::string& label) {
  std::lock_guard lock(mu_);
  handles_.erase(label);
}

uint64_t VisibilityGenerations::bump(const std::string& label) {
  std::lock_guard lock(mu_);
  return ++generations_[label];
}

uint64_t VisibilityGenerations::current(const std::string& label) const {
  std::lock_guard lock(mu_);
  auto it = generations_.find(label);
  return it == generations_.end() ? 0 : it->second;
}

std::optional<WindowHandle> WebviewHealth::native_handle(shell::Shell& shell, const std::string& label) {
  if (!shell.has_window(label)) return std::nullopt;
  if (auto id = shell.native_window_id(label)) return *id;
  std::lock_guard lock(mu_);
  return next_handle_++;
}

double crash_reload_delay(std::vector<double>& reloads, double now) {
  std::erase_if(reloads, [&](double t) { return t <= now - kCrashReloadWindowSeconds; });
  double at = now;
  if (reloads.size() >= kCrashReloadsPerMinute)
    at = std::max(now, reloads[reloads.size() - kCrashReloadsPerMinute] + kCrashReloadWindowSeconds);
  reloads.push_back(at);
  return at - now;
}

double WebviewHealth::next_crash_reload(const std::string& label) {
  double now = clock_.monotonic_seconds();
  std::lock_guard lock(mu_);
  return crash_reload_delay(crash_reloads_[label], now);
}

bool on_web_process_terminated(WebviewHealth& health, shell::Shell& shell, const std::string& label,
                               const std::string& reason) {
  // The label only: a remote page's address may carry codes.
  double delay = health.next_crash_reload(label);
  if (delay <= 0) {
    VO_WARN(kWebviewTarget, "webview '{}' web process terminated ({}) — reloading", label, reason);
    reload_dead_page(shell, label);
    return true;
  }
  VO_WARN(kWebviewTarget, "webview '{}' web process terminated ({}) — reloading in {} s", label, reason,
          static_cast<int64_t>(std::ceil(delay)));
  auto wait = std::chrono::milliseconds(static_cast<int64_t>(std::ceil(delay * 1000)));
  return spawn("webview-reload", [&health, &shell, label, wait] {
    health.clock().sleep_for(wait);
    shell.run_on_main([&shell, label] { reload_dead_page(shell, label); });
  });
}

void trim_webview_memory(shell::Shell& shell, const std::string& label) {
  shell.run_on_main([&shell, label] { shell.set_memory_target_low(label, true); });
}

void restore_webview(WebviewHealth& health, shell::Shell& shell, const std::string& label) {
  health.generations.bump(label);
  // Resume is asked for without checking first whether the webview is suspended.
  shell.run_on_main([&shell, label] {
    shell.resume(label);
    shell.set_memory_target_low(label, false);
  });
}

bool trim_if_still_hidden(WebviewHealth& health, shell::Shell& shell, const std::string& label,
                          uint64_t generation) {
  if (health.generations.current(label) != generation) return false;  // shown or hidden again since
  if (!health.registry.lookup(label)) return false;                    // destroyed
  if (shell.is_visible(label)) return false;
  trim_webview_memory(shell, label);
  return true;
}

bool schedule_webview_trim(WebviewHealth& health, shell::Shell& shell, const std::string& label) {
  uint64_t generation = health.generations.bump(label);
  return spawn("webview-trim", [&health, &shell, label, generation] {
    health.clock().sleep_for(kTrimDelay);
    trim_if_still_hidden(health, shell, label, generation);
  });
}

void webview_self_heal(shell::Shell& shell, const std::string& label) {
  // A WebView2 controller can be left hidden inside a visible window; a WebKitGTK view is
  // shown with its window, so only the suspended state can need repair here.
  if (!shell.is_suspended(label)) return;
  VO_WARN(kWebviewTarget, "webview '{}' visible but suspended — self-healing", label);
  shell.set_memory_target_low(label, false);
  shell.resume(label);
}

void webview_watchdog_tick(WebviewHealth& health, shell::Shell& shell) {
  if (!health.registry.lookup("main") && !health.registry.lookup("minimap")) return;
  // One wake-up of the event loop a tick: asked from this thread, each window query would
  // be a round trip of its own, twice a second for as long as the program runs.
  shell.run_on_main([&health, &shell] {
    for (const char* label : {"main", "minimap"}) {
      if (!health.registry.lookup(label)) continue;
      if (!shell.is_visible(label)) continue;
      if (!shell.has_window(label)) continue;
      webview_self_heal(shell, label);
    }
  });
}

void webview_watchdog_thread(WebviewHealth& health, shell::Shell& shell) {
  // With nothing that could be left suspended the turns would find nothing, yet wake the
  // event loop twice a second for the whole run: the watchdog then ends at once.
  if (!shell.engine_suspends_webviews()) {
    VO_INFO(kWebviewTarget, "webview watchdog: this engine never suspends a webview, nothing to watch");
    return;
  }
  for (;;) {
    health.clock().sleep_for(kWatchdogPeriod);
    webview_watchdog_tick(health, shell);
  }
}

}  // namespace vo::app
