#pragma once
// Global hotkeys: the bindings of the settings object `hotkeys` (action name to key
// combination text), registered by a thread of their own, and the actions they run.
//
// Threads: the caller of `start_hotkeys` (start-up, or the command thread for
// `apply_hotkeys`), the registration thread (the only one that registers, waits for
// presses and unregisters) and its handler thread, which runs the actions so a slow action
// never stalls the registrations. The actions take the settings, position and waypoints
// locks one after another, never two together.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/hotkey_spec.h"
#include "src/app/application.h"
#include "src/base/json.h"
#include "src/platform/env.h"
#include "src/platform/hotkeys.h"
#include "src/platform/processes.h"
#include "src/platform/session.h"

namespace vo::hotkeys {

inline constexpr const char* kTarget = "vaelmor_overlay_lib::hotkeys";
// The identifier under which a combination is tried by `check_hotkey_available`.
inline constexpr int32_t kProbeId = 0x3FFF;

struct HotkeyBinding {
  std::string action;
  std::string spec;
  bool operator==(const HotkeyBinding&) const = default;
};

// [{"action": ..., "spec": ...}, ...], the payload of "hotkey://failed".
json::Ordered bindings_json(const std::vector<HotkeyBinding>& bindings);
// One binding per string member of `hotkeys` (empty texts included), in key order.
std::vector<HotkeyBinding> bindings_from_settings(const json::Value& settings);

struct HotkeyDeps {
  // Makes the registration thread's registrar; empty: every registration fails.
  platform::HotkeyRegistrarFactory open_registrar;
  // Whether the sibling overlay program runs (it may hold the same combinations); empty: no.
  std::function<bool()> other_flavor_running;
  // The minimap's toggles.
  std::function<void()> toggle_map_view;
  std::function<void()> toggle_minimap_expand;
  // Starts a detached thread; false when it could not be created. Empty: vo::spawn.
  std::function<bool(std::string name, std::function<void()> body)> start_thread;
  std::chrono::milliseconds ready_timeout{5000};
  std::chrono::milliseconds stop_timeout{2000};
  std::chrono::milliseconds retry_delay{100};
};

// The session's defaults: X11 grabs (refused honestly on Wayland or without a display) and
// the sibling program looked up in /proc. `env` must outlive every thread.
HotkeyDeps session_hotkey_deps(const platform::PlatformSession& session);

using HotkeySlot = Guarded<std::optional<app::HotkeyThreadRecord>>;

// Stops the thread in the slot, then starts a new one from the current bindings and waits
// (at most `ready_timeout`) for it to report ready; registration failures arrive later as
// "hotkey://failed".
void start_hotkeys(HotkeySlot& slot, app::Application& app, const HotkeyDeps& deps);
// Asks the slot's thread to end and waits for it at most `timeout`.
void stop_hotkey_thread(HotkeySlot& slot, std::chrono::milliseconds timeout = std::chrono::seconds(2));

// The rule against quick repeats: an action equal to the last one received less than
// 350 ms (whole milliseconds) before is dropped, except the zoom and opacity steps.
// Every received action becomes the last one, run or dropped.
class RepeatFilter {
 public:
  bool admit(std::string_view action, double now_seconds);

 private:
  std::optional<std::string> last_;
  double at_ = 0;
};

// Runs one action on the calling thread (logs "hotkey: {}" and counts "hotkey_used").
void run_hotkey_action(app::Application& app, const HotkeyDeps& deps, std::string_view action);
void zoom_minimap(app::Application& app, double factor);
void adjust_minimap_opacity(app::Application& app, double step);
// Flips `minimap.{key}` from what `current` reads (a stored value that is not a boolean
// reads as its default, on, and so turns off).
using MinimapFlag = bool (app::SettingsView::*)() const;
void toggle_minimap_setting(app::Application& app, std::string_view key, MinimapFlag current);

// The text at `keys` through nested objects, or `fallback` when missing or not a text.
std::string json_str_at_path(const json::Value& value, const std::vector<std::string_view>& keys,
                             std::string_view fallback);
// Whether a process of one of the overlay's flavours other than this one runs.
bool other_flavor_running(platform::ProcessTable& table);

// Whether the combination can be registered now: it is registered under `kProbeId` on a
// registrar of its own and released at once. A combination this program's hotkey thread
// holds is not available.
bool probe_hotkey(const core::HotkeyCombo& combo, const platform::HotkeyRegistrarFactory& open_registrar);
// The same for a key combination text; false when it does not parse.
bool check_hotkey_available(std::string_view spec, const platform::HotkeyRegistrarFactory& open_registrar);

}  // namespace vo::hotkeys
