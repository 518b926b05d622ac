/*
 * Registers key combinations on one thread and runs their actions on another. `start_hotkeys` ends
 * the previous registration thread, copies the bindings out of the settings and starts a new one,
 * which registers them and then passes the action name of a press through a channel to the handler
 * thread. There `RepeatFilter` decides whether `run_hotkey_action` is called; most actions end in
 * a settings patch. Stopping goes through the `ThreadControl` that the slot and the thread share:
 * the stopper sets `quit`, wakes the registrar and waits for `finished`.
 */
#include "src/hotkeys/hotkey_actions.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "core/text.h"
#include "src/app/data_dirs.h"
#include "src/app/event_names.h"
#include "src/app/events.h"
#include "src/app/settings_patch.h"
#include "src/app/webview_health.h"
#include "src/base/channel.h"
#include "src/base/log.h"
#include "src/base/thread.h"
#include "src/waypoints/waypoint_changes.h"
#include "src/overlay/waypoints.h"
#include "src/platform/session.h"
#include "src/telemetry/feature_counters.h"

namespace vo::hotkeys {

namespace {

// What the slot keeps of a registration thread: the stop request, its registrar while it
// lives (to wake it), and whether the thread has finished.
struct ThreadControl {
  // Guards the flags and the pointer below; `cv` is notified once `finished` is set.
  std::mutex mu;
  std::condition_variable cv;
  bool quit = false;
  bool finished = false;
  // Borrowed from the registration thread, which sets it back to null under `mu` before it
  // destroys the registrar.
  platform::HotkeyRegistrar* registrar = nullptr;
};

bool start(const HotkeyDeps& deps, std::string name, std::function<void()> body) {
  if (deps.start_thread) return deps.start_thread(std::move(name), std::move(body));
  return spawn(std::move(name), std::move(body));
}

// Does not return null: an empty factory, or one that yields nothing, gives the unavailable
// registrar, so callers use the result without a check.
std::unique_ptr<platform::HotkeyRegistrar> open(const platform::HotkeyRegistrarFactory& factory) {
  std::unique_ptr<platform::HotkeyRegistrar> r = factory ? factory() : nullptr;
  return r ? std::move(r) : platform::make_unavailable_registrar();
}

// The patch names just the one setting, for example {"minimap": {"opacity": 0.8}}.
void patch_minimap(app::Application& app, std::string_view key, json::Value value) {
  json::Value patch = json::Value::object();
  patch["minimap"][std::string(key)] = std::move(value);
  (void)app::patch_settings(app.state, app.shell, patch);
}

void toggle_quests(app::Application& app) {
  bool next = !app::read_settings(app.state, &app::SettingsView::vornpilot_show_quests_panel);
  json::Value patch = json::Value::object();
  patch["vornpilot"]["show_quests_panel"] = next;
  (void)app::patch_settings(app.state, app.shell, patch);
}

// The sample is copied out and the position lock released before the settings are read and the
// waypoint is added. Without a sample there is no place to mark and nothing happens.
void mark_here(app::Application& app) {
  std::optional<core::Sample> sample =
      app.state.position.with([](const core::MovementTracker& t) { return t.last_sample(); });
  if (!sample) return;
  const char* name = app::read_settings(app.state, &app::SettingsView::english) ? "My position" : "Mi posición";
  overlay::Waypoint w = overlay::new_waypoint(name, sample->x, sample->y, sample->z, std::nullopt, app.state.clock);
  auto added = waypoints::add_waypoint(app.state, app.shell, w);
  if (!added) VO_WARN(kTarget, "adding a waypoint failed: {}", added.error());
}

void reload_ui(app::Application& app) {
  for (const char* label : {"main", "minimap"}) {
    if (!app.shell.has_window(label)) continue;
    app::restore_webview(app.webviews, app.shell, label);
    (void)app.shell.eval(label, "location.reload()");
  }
  VO_INFO(kTarget, "UI reloaded by hotkey");
}

void hotkey_handler_thread(std::shared_ptr<Channel<std::string>> actions, app::Application& app, HotkeyDeps deps) {
  // The filter belongs to this thread and needs no lock. The time it gets is read when an action
  // leaves the channel, not when the key was pressed.
  RepeatFilter filter;
  while (std::optional<std::string> action = actions->receive()) {
    if (filter.admit(*action, app.state.clock.monotonic_seconds())) run_hotkey_action(app, deps, *action);
  }
}

void hotkey_register_thread(std::vector<HotkeyBinding> bindings, app::Application& app, HotkeyDeps deps,
                            std::shared_ptr<ThreadControl> ctl, std::shared_ptr<Channel<uint64_t>> ready) {
  // However the thread ends, a waiting stop learns it.
  struct Finish {
    // Declared before the registrar and so destroyed after it: by the time `finished` is true the
    // registrar is gone, and a successor can ask for the same combinations.
    ThreadControl& c;
    ~Finish() {
      {
        std::lock_guard lock(c.mu);
        c.registrar = nullptr;
        c.finished = true;
      }
      c.cv.notify_all();
    }
  } finish{*ctl};

  std::unique_ptr<platform::HotkeyRegistrar> registrar = open(deps.open_registrar);
  {
    // Publishing the pointer and checking `quit` under one lock covers both orders: a stop that
    // comes later finds the registrar and wakes it, and one that came earlier is noticed here.
    std::lock_guard lock(ctl->mu);
    ctl->registrar = registrar.get();
    if (ctl->quit) registrar->wake();
  }
  // Readiness is reported before any key is registered, so the caller of `start_hotkeys` does not
  // wait for the retries below. With the default delay, ten refused combinations add at least a
  // second.
  ready->send(static_cast<uint64_t>(::syscall(SYS_gettid)));

  std::vector<std::pair<int32_t, std::string>> registered;
  std::vector<HotkeyBinding> failures;
  int32_t id = 0;
  for (const HotkeyBinding& b : bindings) {
    ++id;  // every binding uses up its identifier, a skipped one too
    std::string spec(core::trim_white_space(b.spec));
    // A blank text means the action has no key: it is neither registered nor counted as a failure.
    if (spec.empty()) continue;
    std::optional<core::HotkeyCombo> combo = core::parse_hotkey_spec(spec);
    if (!combo) {
      // A text that does not parse is reported in its trimmed form, with no retry, since a second
      // attempt would parse the same text.
      failures.push_back({b.action, spec});
      continue;
    }
    bool ok = registrar->register_hotkey(id, combo->modifiers, combo->vk);
    if (!ok) {
      // One more attempt after the delay gives another holder time to let go of the combination.
      app.state.clock.sleep_for(deps.retry_delay);
      ok = registrar->register_hotkey(id, combo->modifiers, combo->vk);
    }
    if (ok) registered.emplace_back(id, b.action);
    else failures.push_back({b.action, spec});
  }

  if (!failures.empty()) {
    // The process lookup runs only after a failure. When the sibling is found, the event is
    // withheld for the whole list, unparsable texts included.
    if (deps.other_flavor_running && deps.other_flavor_running()) {
      VO_INFO(kTarget, "hotkeys already held by the other overlay flavor; skipping warning");
    } else {
      app::emit_event(app.shell, events::kHotkeyFailed, bindings_json(failures));
    }
  }

  // Shared ownership keeps the channel alive for whichever of the two threads ends last. The
  // application is passed as a plain pointer and must outlive both.
  auto actions = std::make_shared<Channel<std::string>>();
  app::Application* ap = &app;
  if (!start(deps, "hotkey-handler", [actions, ap, deps] { hotkey_handler_thread(actions, *ap, deps); }))
    report_fault("unable to create the hotkey handler thread");

  // An empty result ends the loop, which is how a wake from `stop_hotkey_thread` leads to the
  // clean-up below. A press whose identifier is not in `registered` is ignored.
  while (std::optional<int32_t> pressed = registrar->wait_hotkey()) {
    auto it = std::find_if(registered.begin(), registered.end(), [&](const auto& e) { return e.first == *pressed; });
    if (it != registered.end()) (void)actions->send(it->second);
  }
  // The keys are released on the thread that registered them; closing the channel then lets the
  // handler's receive loop end.
  for (const auto& [rid, _] : registered) registrar->unregister_hotkey(rid);
  actions->close();
  {
    // The pointer is cleared under the lock before the registrar is destroyed, so a concurrent
    // stop cannot wake a dead object.
    std::lock_guard lock(ctl->mu);
    ctl->registrar = nullptr;
  }
  registrar.reset();
}

}  // namespace

json::Ordered bindings_json(const std::vector<HotkeyBinding>& bindings) {
  json::Ordered out = json::Ordered::array();
  for (const HotkeyBinding& b : bindings) {
    json::Ordered o;
    o["action"] = b.action;
    o["spec"] = b.spec;
    out.push_back(std::move(o));
  }
  return out;
}

std::vector<HotkeyBinding> bindings_from_settings(const json::Value& settings) {
  std::vector<HotkeyBinding> out;
  for (auto& [action, spec] : app::SettingsView(settings).hotkey_bindings()) out.push_back({action, spec});
  return out;
}

HotkeyDeps session_hotkey_deps(const platform::PlatformSession& session) {
  HotkeyDeps d;
  d.open_registrar = session.open_hotkeys;
  // The opener is copied into the function, which therefore does not refer to `session`, and a new
  // process table is opened at each call.
  d.other_flavor_running = [open = session.open_processes] {
    std::unique_ptr<platform::ProcessTable> table = open();
    return other_flavor_running(*table);
  };
  return d;
}

void stop_hotkey_thread(HotkeySlot& slot, std::chrono::milliseconds timeout) {
  // Taking the record out first means a second stop finds an empty slot and returns at once, and
  // the slot's lock is not held during the wait.
  std::optional<app::HotkeyThreadRecord> record = slot.with([](std::optional<app::HotkeyThreadRecord>& r) {
    auto taken = std::move(r);
    r.reset();
    return taken;
  });
  if (!record || !record->control) return;
  auto ctl = std::static_pointer_cast<ThreadControl>(record->control);
  std::unique_lock lock(ctl->mu);
  ctl->quit = true;
  // Waking under `mu` keeps the registrar alive during the call, because its thread needs the same
  // lock to clear the pointer. The wait below releases the lock so that the thread can finish.
  if (ctl->registrar) ctl->registrar->wake();
  if (!ctl->cv.wait_for(lock, timeout, [&] { return ctl->finished; }))
    VO_ERROR(kTarget, "hotkey thread did not exit within 2s; its keys may stay held");
}

void start_hotkeys(HotkeySlot& slot, app::Application& app, const HotkeyDeps& deps) {
  // The old thread has to go first: while it holds its combinations, the new one would be refused
  // the same keys. The bindings are a snapshot, so later settings edits take effect at the next
  // start.
  stop_hotkey_thread(slot, deps.stop_timeout);
  std::vector<HotkeyBinding> bindings = app.state.settings.with(bindings_from_settings);

  auto ctl = std::make_shared<ThreadControl>();
  auto ready = std::make_shared<Channel<uint64_t>>();
  app::Application* ap = &app;
  bool started = start(deps, "hotkey-register", [bindings = std::move(bindings), ap, deps, ctl, ready]() mutable {
    hotkey_register_thread(std::move(bindings), *ap, std::move(deps), ctl, ready);
  });
  if (!started) {
    report_fault("unable to create the hotkey registration thread");
    return;
  }
  std::optional<uint64_t> tid = ready->receive_for(deps.ready_timeout);
  if (!tid) {
    VO_ERROR(kTarget, "hotkey thread did not report ready");
    return;
  }
  slot.with([&](std::optional<app::HotkeyThreadRecord>& r) { r = app::HotkeyThreadRecord{ctl, *tid}; });
}

// For example, "mark_here" at 10.0 s runs; at 10.2 s it is dropped; at 10.4 s it is dropped too,
// being 200 ms after the dropped one; at 10.8 s it runs again. A different action in between lifts
// the restriction.
bool RepeatFilter::admit(std::string_view action, double now_seconds) {
  static constexpr std::array<std::string_view, 4> kRepeatable{"zoom_in", "zoom_out", "opacity_up", "opacity_down"};
  bool drop = false;
  if (std::find(kRepeatable.begin(), kRepeatable.end(), action) == kRepeatable.end() && last_ && *last_ == action) {
    // Whole milliseconds, counted from whole nanoseconds so that a double's rounding
    // never turns 350 ms into 349.
    const int64_t elapsed_ns = std::llround((now_seconds - at_) * 1e9);
    drop = elapsed_ns / 1'000'000 < 350;
  }
  // Recorded for dropped actions as well, so a key that keeps repeating quickly runs its action
  // once.
  last_ = std::string(action);
  at_ = now_seconds;
  return !drop;
}

// An unknown action name is still logged and counted, but matches no branch and does nothing else.
void run_hotkey_action(app::Application& app, const HotkeyDeps& deps, std::string_view action) {
  VO_INFO(kTarget, "hotkey: {}", action);
  telemetry::bump_feature_counter(app.state.features, "hotkey_used");
  // The two zoom factors are reciprocals, so one step in and one out cancel apart from rounding:
  // 1000 becomes 741, and 741 times 1.35 is 1000.35, stored as 1000.
  if (action == "zoom_in") zoom_minimap(app, 0.7407407407407407);
  else if (action == "zoom_out") zoom_minimap(app, 1.35);
  else if (action == "opacity_up") adjust_minimap_opacity(app, 0.1);
  else if (action == "opacity_down") adjust_minimap_opacity(app, -0.1);
  else if (action == "toggle_minimap") toggle_minimap_setting(app, "visible", &app::SettingsView::minimap_visible);
  else if (action == "toggle_click_through")
    toggle_minimap_setting(app, "click_through", &app::SettingsView::minimap_click_through);
  else if (action == "toggle_fullmap" || action == "toggle_map_view") {
    if (deps.toggle_map_view) deps.toggle_map_view();
  } else if (action == "toggle_minimap_expand") {
    if (deps.toggle_minimap_expand) deps.toggle_minimap_expand();
  } else if (action == "toggle_quests") toggle_quests(app);
  else if (action == "mark_here") mark_here(app);
  else if (action == "reload_ui") reload_ui(app);
}

void zoom_minimap(app::Application& app, double factor) {
  double radius = app::read_settings(app.state, &app::SettingsView::minimap_radius_m);
  // Limited to 150 to 3000 before rounding to a whole number: 2500 zoomed out would be 3375 and is
  // stored as 3000.
  double next = std::round(std::min(3000.0, std::max(150.0, radius * factor)));
  patch_minimap(app, "radius_m", json::Value(next));
}

void adjust_minimap_opacity(app::Application& app, double step) {
  double opacity = app::read_settings(app.state, &app::SettingsView::minimap_opacity);
  // Rounding to two decimals keeps binary remainders out of the settings: 0.7 plus 0.1 is stored
  // as 0.8. At the lower limit a step is cut short, so 0.3 goes down to 0.25 and then up to 0.35.
  double next = std::round(std::min(1.0, std::max(0.25, opacity + step)) * 100.0) / 100.0;
  patch_minimap(app, "opacity", json::Value(next));
}

// `key` and `current` must name the same setting, otherwise one flag is overwritten with the
// inverse of another.
void toggle_minimap_setting(app::Application& app, std::string_view key, MinimapFlag current) {
  bool next = !app::read_settings(app.state, current);
  patch_minimap(app, key, json::Value(next));
}

std::string json_str_at_path(const json::Value& value, const std::vector<std::string_view>& keys,
                             std::string_view fallback) {
  // Walks by pointer without copying the nested values. In {"a": {"b": "x"}} the keys a, b give
  // "x", while a alone gives the fallback because it ends on an object; with no keys, `value`
  // itself must be the text.
  const json::Value* at = &value;
  for (std::string_view key : keys) {
    if (!at->is_object()) return std::string(fallback);
    auto it = at->find(key);
    if (it == at->end()) return std::string(fallback);
    at = &*it;
  }
  return at->is_string() ? at->get<std::string>() : std::string(fallback);
}

bool other_flavor_running(platform::ProcessTable& table) {
  static constexpr std::array<std::string_view, 6> kFlavors{
      "vaelmorcorvan-map-overlay.exe", "kestrova-map-overlay.exe",      "KestrovaMapOverlay.exe",
      "VaelmorCorvanOverlay.exe",      "VaelmorCorvanOverlay-DIAG.exe", "VaelmorTrackerOverlay.exe"};
  // This program's own executable may bear one of the listed names, so its process is left out of
  // the matches.
  const platform::ProcessId self = table.own_pid();
  for (std::string_view name : kFlavors)
    for (platform::ProcessId pid : platform::find_pids_by_exe(table, name))
      if (pid != self) return true;
  return false;
}

bool probe_hotkey(const core::HotkeyCombo& combo, const platform::HotkeyRegistrarFactory& open_registrar) {
  std::unique_ptr<platform::HotkeyRegistrar> r = open(open_registrar);
  // A refusal returns before the release, as there is nothing to give back; after a success the
  // key is held just until the next line.
  if (!r->register_hotkey(kProbeId, combo.modifiers, combo.vk)) return false;
  r->unregister_hotkey(kProbeId);
  return true;
}

bool check_hotkey_available(std::string_view spec, const platform::HotkeyRegistrarFactory& open_registrar) {
  std::optional<core::HotkeyCombo> combo = core::parse_hotkey_spec(spec);
  // The short circuit means a text that does not parse opens no registrar.
  return combo && probe_hotkey(*combo, open_registrar);
}

}  // namespace vo::hotkeys
