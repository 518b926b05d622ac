#pragma once
// The minimap window "minimap" and its supervisor: creating the window, the start of the
// supervisor (on "minimap://ready" from the page, or after 5 s), the supervisor thread
// that applies the decisions of supervisor.h, the expanded state and the map-view toggle.
//
// The process-wide value of this part (the expanded flag) lives in `Minimap`, which start-up
// makes once and keeps for the whole run; the character panel's two layout values are asked
// of the character store. Window operations go through the window shell
// and their failures are ignored; the settings lock is held only while settings are read.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/app/application.h"
#include "src/base/bell.h"
#include "src/dino/updates.h"
#include "src/minimap/minimap_config.h"
#include "src/minimap/module.h"
#include "src/minimap/supervisor.h"
#include "src/platform/env.h"
#include "src/platform/processes.h"
#include "src/platform/session.h"
#include "src/shell/shell.h"

namespace vo::minimap {

inline constexpr const char* kTarget = "vaelmor_overlay_lib::minimap";
inline constexpr const char* kLabel = "minimap";
inline constexpr const char* kGameExe = "VaelmorClient-Win64-Shipping.exe";

struct MinimapDeps {
  // The platform access rule (signed in and guild member); empty: never allowed.
  std::function<bool()> access_allowed;
  // Whether the signed-in user plays on the platform's game server; empty: false.
  std::function<bool()> on_game_server;
  // The character store whose last panel sets the panel layout; null: no panel values.
  const dino::DinoUpdates* dino = nullptr;
  // The session's processes and top-level windows. Either may be empty: then no game
  // window is ever found and the minimap stays hidden (a Wayland session, no display).
  std::shared_ptr<platform::ProcessTable> processes;
  std::shared_ptr<platform::WindowSystem> windows;
  // Registers the listener of the page's "minimap://ready"; `on_ready` may run many times.
  // Empty: the page events of the shell (`on_page_event`).
  std::function<void(std::function<void()> on_ready)> listen_ready;
  // The window definitions from which the main window is built when it is missing.
  std::function<std::vector<shell::WindowSpec>()> window_definitions;
  // Starts a detached thread; false when it could not be created. Empty: vo::spawn.
  std::function<bool(std::string name, std::function<void()> body)> start_thread;
  std::chrono::milliseconds ready_fallback{5000};
  // Whether no platform token is stored, and the bell a sign-in rings as it stores one.
  // Signed out, with nothing left to do, the supervisor sleeps on the bell (the minimap
  // cannot show before a sign-in); the minimap's own toggles ring it too. Either empty: the
  // supervisor ticks on while signed out.
  std::function<bool()> signed_out;
  Bell* wake = nullptr;
};

class Minimap final : public MinimapClient {
 public:
  Minimap(app::Application& app, MinimapDeps deps);
  Minimap(const Minimap&) = delete;
  Minimap& operator=(const Minimap&) = delete;

  // The commands' client: `toggle_map_view`, `toggle_minimap_expand` and the flag.
  void toggle_view() override;
  bool toggle_expanded() override;
  bool is_expanded() override { return expanded.load(); }

  app::Application& app;
  const MinimapDeps deps;

  std::atomic<bool> expanded{false};

  // Window queries shared by the supervisor and the toggles (one at a time).
  std::optional<platform::WindowId> foreground_window();
  std::optional<platform::WindowId> find_game_window();
  bool is_minimized(platform::WindowId id);
  std::optional<platform::ScreenRect> client_rect(platform::WindowId id);
  // Whether "main" (registered) is the foreground window: its native id from the window
  // shell equals `foreground`. When the shell tells no id, "main" counts as in front when it
  // is shown and the foreground window belongs to this process — which mistakes any other
  // window of ours (the companion login) for it; the minimap itself never takes the focus.
  bool main_in_front(std::optional<platform::WindowId> foreground);

  bool start_thread(std::string name, std::function<void()> body) const;

 private:
  std::mutex os_mu_;
};

// The session's defaults: the access seams as given, /proc and the X11 window system (none
// in a Wayland session or without a display, logged once), the configured windows.
MinimapDeps session_minimap_deps(const platform::PlatformSession& session, std::function<bool()> access_allowed,
                                 std::function<bool()> on_game_server);

// Reads the settings (under the settings lock) and the flags into a snapshot.
MinimapConfig minimap_config(Minimap& m);

// Builds the hidden, frameless, transparent, always-on-top, unfocusable window without
// taskbar entry and shadow, and registers its handle under "minimap".
shell::Result create_minimap_window(app::Application& app, double width, double height);

// Creates the window and arranges the single start of the supervisor: by the first
// "minimap://ready" or after `ready_fallback`, whichever comes first. Start-up calls it
// once; its error aborts start-up.
shell::Result init_minimap(Minimap& m);
// Applies the configured click-through to the window, then starts the supervisor thread.
void start_minimap_supervisor(Minimap& m);
// The supervisor thread's body; never returns.
void minimap_supervisor(Minimap& m);

// The window ignores the mouse: never while expanded, else as the settings say.
void set_minimap_click_through(Minimap& m, bool expanded);
// Flips the expanded flag, adjusts click-through, emits "minimap://expanded"; the new value.
bool toggle_minimap_expand(Minimap& m);
// Between the minimap and the main window (see minimap.cpp).
void toggle_map_view(Minimap& m);

// The environment of the supervisor's tick over a running `Minimap`.
class AppSupervisorEnv final : public SupervisorEnv {
 public:
  explicit AppSupervisorEnv(Minimap& m) : m_(m) {}
  MinimapConfig config() override { return minimap_config(m_); }
  bool minimap_exists() override;
  std::optional<WindowId> find_game_window() override { return m_.find_game_window(); }
  bool is_minimized(WindowId game) override { return m_.is_minimized(game); }
  std::optional<WindowId> foreground_window() override { return m_.foreground_window(); }
  bool main_in_front(std::optional<WindowId> foreground) override { return m_.main_in_front(foreground); }
  bool access_allowed() override;
  bool expanded_now() override { return m_.expanded.load(); }
  bool minimap_registered() override;
  bool minimap_visible() override;
  // The shell cannot tell the stacking state, so the top-most state is asserted anew at
  // every top-most interval (the call is idempotent).
  bool minimap_topmost() override { return false; }
  std::optional<ScreenRect> client_rect(WindowId game) override { return m_.client_rect(game); }
  double minimap_scale() override;

 private:
  Minimap& m_;
};

// Applies one tick's operations to the window shell.
void apply_supervisor_ops(Minimap& m, const std::vector<Op>& ops, SupervisorState& state);

}  // namespace vo::minimap
