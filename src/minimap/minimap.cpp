/*
 * Runs the minimap window over the game. init_minimap creates it hidden and arranges one start of
 * the supervisor, whose thread then loops: sleep for a tick, let supervisor_tick turn settings and
 * window queries into operations, apply them in order through the shell. The toggles share with
 * that thread the atomic expanded flag, the mutex around platform queries and the bell that ends
 * its signed-out sleep. Threads and callbacks hold a plain pointer to the Minimap, so it must
 * outlive them.
 */
#include "src/minimap/minimap.h"

#include <cmath>
#include <utility>

#include "src/app/event_names.h"
#include "src/app/tray.h"
#include "src/app/webview_health.h"
#include "src/base/log.h"
#include "src/base/thread.h"
#include "src/platform/session.h"
#include "src/shell/config_link.h"

namespace vo::minimap {

namespace {

// Clamping comes before rounding, so the cast to int cannot overflow: 0.4 gives 1, 250.5 gives
// 251, 1e9 gives 1000000. NaN and infinity give 1.
int logical(double v) {
  if (!std::isfinite(v)) return 1;
  return static_cast<int>(std::lround(std::clamp(v, 1.0, 1e6)));
}

void announce_expanded(Minimap& m, bool value) { app::emit_event(m.app.shell, events::kMinimapExpanded, json::Value(value)); }

void schedule_trim(Minimap& m, const std::string& label) {
  if (!app::schedule_webview_trim(m.app.webviews, m.app.shell, label))
    report_fault("unable to create the webview trim thread");
}

// Either variable is enough; an empty WAYLAND_DISPLAY counts as unset.
bool wayland_session(const platform::Environment& env) {
  auto session = env.get("XDG_SESSION_TYPE");
  auto wayland = env.get("WAYLAND_DISPLAY");
  return (session && *session == "wayland") || (wayland && !wayland->empty());
}

}  // namespace

// --- Minimap ---

Minimap::Minimap(app::Application& a, MinimapDeps d) : app(a), deps(std::move(d)) {}

bool Minimap::start_thread(std::string name, std::function<void()> body) const {
  if (deps.start_thread) return deps.start_thread(std::move(name), std::move(body));
  return spawn(std::move(name), std::move(body));
}

// deps is const, so the null test needs no lock. os_mu_ covers the platform call alone and is
// released on return, which lets a caller pass the result on to main_in_front.
std::optional<platform::WindowId> Minimap::foreground_window() {
  if (!deps.windows) return std::nullopt;
  std::lock_guard lock(os_mu_);
  return deps.windows->foreground_window();
}

std::optional<platform::WindowId> Minimap::find_game_window() {
  if (!deps.windows || !deps.processes) return std::nullopt;
  std::lock_guard lock(os_mu_);
  return platform::find_exe_window_by_owner(*deps.processes, *deps.windows, kGameExe);
}

bool Minimap::is_minimized(platform::WindowId id) {
  if (!deps.windows) return false;
  std::lock_guard lock(os_mu_);
  return deps.windows->is_minimized(id);
}

std::optional<platform::ScreenRect> Minimap::client_rect(platform::WindowId id) {
  if (!deps.windows) return std::nullopt;
  std::lock_guard lock(os_mu_);
  return deps.windows->client_rect(id);
}

// Takes the foreground window as an argument because os_mu_ is not recursive: calling
// foreground_window() while holding it below would deadlock.
bool Minimap::main_in_front(std::optional<platform::WindowId> foreground) {
  if (!foreground) return false;
  if (!app.webviews.registry.lookup("main")) return false;
  if (auto id = app.shell.native_window_id("main")) return *id == *foreground;
  if (!deps.windows || !deps.processes || !app.shell.is_visible("main")) return false;
  std::lock_guard lock(os_mu_);
  const platform::ProcessId self = deps.processes->own_pid();
  // A foreground window that is missing from the list, or has no known process, does not count as
  // ours.
  for (const auto& w : deps.windows->top_level_windows())
    if (w.id == *foreground) return w.pid && *w.pid == self;
  return false;
}

MinimapDeps session_minimap_deps(const platform::PlatformSession& session, std::function<bool()> access_allowed,
                                 std::function<bool()> on_game_server) {
  MinimapDeps d;
  d.access_allowed = std::move(access_allowed);
  d.on_game_server = std::move(on_game_server);
  d.processes = std::shared_ptr<platform::ProcessTable>(session.open_processes());
  // Tested before open_windows, because a Wayland session can also offer an X display through
  // XWayland.
  if (wayland_session(*session.env)) {
    VO_WARN(kTarget, "minimap: Wayland session, windows cannot be placed over the game; the minimap stays hidden");
  } else if (auto ws = session.open_windows()) {
    d.windows = std::shared_ptr<platform::WindowSystem>(std::move(*ws));
  } else {
    VO_WARN(kTarget, "minimap: no window system ({}); the minimap stays hidden", ws.error());
  }
  d.window_definitions = [] { return shell::cfg::configured_windows(); };
  return d;
}

// --- config, window ---

MinimapConfig minimap_config(Minimap& m) {
  PanelInputs in;
  // Asked before the settings lock: the answer may need the network.
  in.on_game_server = m.deps.on_game_server && m.deps.on_game_server();
  // A toggle after this load shows only in the next snapshot.
  in.expanded = m.expanded.load();
  dino::PanelLayout layout = m.deps.dino ? dino::panel_layout(*m.deps.dino) : dino::PanelLayout{};
  in.panel_has_stamina = layout.has_stamina;
  in.prime_quest_count = layout.prime_quest_count;
  return m.app.state.settings.with([&](const json::Value& s) { return minimap_config_from(s, in); });
}

shell::Result create_minimap_window(app::Application& app, double width, double height) {
  shell::WindowSpec spec;
  spec.label = kLabel;
  spec.url = "minimap.html";
  spec.title = "minimap";
  spec.width = logical(width);
  spec.height = logical(height);
  spec.resizable = false;
  // Stays hidden until the supervisor applies a Show operation.
  spec.visible = false;
  spec.transparent = true;
  spec.decorated = false;
  spec.always_on_top = true;
  spec.focusable = false;
  spec.skip_taskbar = true;
  spec.shadow = false;
  // Only a failed creation is an error. Without a native handle the window still counts as made,
  // but is not registered here.
  if (auto made = app.shell.create_window(spec); !made) return made;
  if (auto handle = app.webviews.native_handle(app.shell, kLabel)) app.webviews.registry.register_window(kLabel, *handle);
  return {};
}

void set_minimap_click_through(Minimap& m, bool expanded) {
  if (!m.app.shell.has_window(kLabel)) return;
  bool ignore = false;
  if (!expanded) ignore = m.app.state.settings.with([](const json::Value& s) { return click_through_setting(s); });
  (void)m.app.shell.set_ignore_cursor_events(kLabel, ignore);
}

void Minimap::toggle_view() { toggle_map_view(*this); }
bool Minimap::toggle_expanded() { return toggle_minimap_expand(*this); }

bool toggle_minimap_expand(Minimap& m) {
  const bool next = !m.expanded.load();
  // Stored before the shell calls, so a supervisor tick that runs meanwhile already reads the new
  // value.
  m.expanded.store(next);
  set_minimap_click_through(m, next);
  announce_expanded(m, next);
  if (m.deps.wake) m.deps.wake->ring();  // a supervisor asleep while signed out collapses it again
  return next;
}

// Collapses an expanded minimap on every path, then builds a missing main window, hides one that
// is in front, or brings up one that is not.
void toggle_map_view(Minimap& m) {
  app::Application& app = m.app;
  if (m.expanded.load()) {
    m.expanded.store(false);
    set_minimap_click_through(m, false);
    announce_expanded(m, false);
  }
  if (!app.shell.has_window("main")) {
    std::vector<shell::WindowSpec> defs = m.deps.window_definitions ? m.deps.window_definitions() : std::vector<shell::WindowSpec>{};
    // With no definition to build from, the toggle ends here without the full-map event.
    if (defs.empty()) return;
    if (auto made = app.shell.create_window(defs.front()); !made) return;
    if (auto handle = app.webviews.native_handle(app.shell, "main")) app.webviews.registry.register_window("main", *handle);
    (void)app.shell.focus("main");
    app::emit_event(app.shell, events::kFullmapShow);
    return;
  }
  // Without a window system the foreground is empty, so the main window counts as not in front and
  // is shown, not hidden.
  if (m.main_in_front(m.foreground_window())) {
    VO_INFO(kTarget, "map view: hide full map, return to minimap");
    (void)app.shell.hide("main");
    schedule_trim(m, "main");
    return;
  }
  VO_INFO(kTarget, "map view: show full map over minimap");
  app::show_main_window(app);
  app::emit_event(app.shell, events::kFullmapShow);
}

// --- start ---

shell::Result init_minimap(Minimap& m) {
  const MinimapConfig cfg = minimap_config(m);
  if (auto made = create_minimap_window(m.app, cfg.size_px, cfg.total_height()); !made) return made;

  // Shared by the ready callback and the waiter thread, which both outlive this function.
  // exchange(true) returns the old value: whichever comes first gets false and starts the
  // supervisor, and later calls get true and do nothing.
  auto started = std::make_shared<std::atomic<bool>>(false);
  Minimap* mp = &m;
  auto on_ready = [mp, started] {
    if (!started->exchange(true)) start_minimap_supervisor(*mp);
  };
  if (m.deps.listen_ready) {
    m.deps.listen_ready(on_ready);
  } else {
    m.app.shell.on_page_event([on_ready](const std::string&, const std::string& event, const std::string&) {
      if (event == events::kMinimapReady) on_ready();
    });
  }
  const auto fallback = m.deps.ready_fallback;
  bool ok = m.start_thread("minimap-ready-waiter", [mp, started, fallback] {
    mp->app.state.clock.sleep_for(fallback);
    if (started->exchange(true)) return;
    VO_WARN(kTarget, "minimap://ready never arrived; starting supervisor anyway");
    start_minimap_supervisor(*mp);
  });
  // Reported but not returned as an error, since the ready event can still start the supervisor.
  if (!ok) report_fault("unable to create the minimap ready waiter thread");
  return {};
}

void start_minimap_supervisor(Minimap& m) {
  const MinimapConfig cfg = minimap_config(m);
  if (m.app.shell.has_window(kLabel)) (void)m.app.shell.set_ignore_cursor_events(kLabel, cfg.click_through);
  Minimap* mp = &m;
  if (!m.start_thread("minimap-supervisor", [mp] { minimap_supervisor(*mp); }))
    report_fault("unable to create the minimap supervisor thread");
}

void minimap_supervisor(Minimap& m) {
  AppSupervisorEnv env(m);
  // Used by this thread alone, so it needs no lock; applying a Recreate writes its outcome back
  // into it.
  SupervisorState state;
  state.previous = env.config();
  for (;;) {
    // Read before the sleep and the tick so that no ring is lost. With a count of 3 here and a
    // sign-in during the tick, the bell stands at 4 and wait_past(3) returns at once; a count read
    // after the tick would be 4 already, and the thread would sleep through that sign-in.
    const uint64_t rung = m.deps.wake ? m.deps.wake->count() : 0;
    m.app.state.clock.sleep_for(std::chrono::milliseconds(kTickMs));
    const std::vector<Op> ops = supervisor_tick(state, env);
    apply_supervisor_ops(m, ops, state);
    // A ring since this turn began ends the wait at once.
    if (ops.empty() && m.deps.wake && m.deps.signed_out && m.deps.signed_out()) m.deps.wake->wait_past(rung);
  }
}

// --- the tick's environment and its operations ---

bool AppSupervisorEnv::minimap_exists() { return m_.app.shell.has_window(kLabel); }
// A missing rule denies access.
bool AppSupervisorEnv::access_allowed() { return m_.deps.access_allowed && m_.deps.access_allowed(); }
bool AppSupervisorEnv::minimap_registered() { return m_.app.webviews.registry.lookup(kLabel).has_value(); }
bool AppSupervisorEnv::minimap_visible() { return m_.app.shell.is_visible(kLabel); }
double AppSupervisorEnv::minimap_scale() { return m_.app.shell.scale_factor(kLabel); }

// Works through the operations in the order the tick listed them. The meaning of op.flag depends
// on the kind: for Show it is whether the game is active, for SetIgnoreCursor and Recreate whether
// the window ignores the mouse.
void apply_supervisor_ops(Minimap& m, const std::vector<Op>& ops, SupervisorState& state) {
  app::Application& app = m.app;
  shell::Shell& sh = app.shell;
  for (const Op& op : ops) {
    switch (op.kind) {
      case OpKind::Show:
        VO_INFO(kTarget, "minimap: show (game_active={})", op.flag);
        // The webview is restored before the window appears, and the state snapshot follows once
        // it is shown. Reshow takes the same steps without the snapshot.
        app::restore_webview(app.webviews, sh, kLabel);
        (void)sh.show(kLabel);
        (void)sh.set_always_on_top(kLabel, true);
        app::emit_state_snapshot(app.state, sh, app.snapshot);
        break;
      case OpKind::Reshow:
        app::restore_webview(app.webviews, sh, kLabel);
        (void)sh.show(kLabel);
        (void)sh.set_always_on_top(kLabel, true);
        break;
      case OpKind::Hide:
        (void)sh.hide(kLabel);
        VO_INFO(kTarget, "minimap: hide (user={}, game={}, fullmap={})", op.user, op.game_active, op.fullmap);
        schedule_trim(m, kLabel);
        break;
      // Same steps as a user's collapse, but without ringing the bell: this already runs on the
      // thread that sleeps on it.
      case OpKind::Collapse:
        m.expanded.store(false);
        set_minimap_click_through(m, false);
        announce_expanded(m, false);
        break;
      case OpKind::SetIgnoreCursor:
        (void)sh.set_ignore_cursor_events(kLabel, op.flag);
        break;
      case OpKind::SetSize:
        (void)sh.set_size(kLabel, logical(op.width), logical(op.height));
        break;
      case OpKind::SetPosition:
        (void)sh.set_position(kLabel, op.x, op.y);
        break;
      case OpKind::AssertTopmost:
        (void)sh.set_always_on_top(kLabel, true);
        break;
      case OpKind::Recreate: {
        VO_WARN(kTarget, "minimap window is gone — recreating");
        // The new window starts hidden and with no click-through set, so the flag is applied again
        // here; showing it takes a later operation.
        auto made = create_minimap_window(app, op.width, op.height);
        if (!made) {
          VO_WARN(kTarget, "minimap recreate failed: {}", made.error());
        } else {
          (void)sh.set_ignore_cursor_events(kLabel, op.flag);
        }
        // Told of failure as well as success, so the supervisor state knows how the attempt ended.
        after_recreate(state, made.has_value());
        break;
      }
    }
  }
}

}  // namespace vo::minimap
