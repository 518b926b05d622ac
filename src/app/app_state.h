#pragma once
// The application state: the one shared object of the program, built once at start-up and
// reached by every part for the rest of the run.
//
// Each part has a lock of its own, and code takes one at a time. The single nesting allowed
// is `waypoints` while holding `position` (nearest waypoint); nothing takes `position` while
// holding `waypoints`, and nothing takes a second lock while holding `settings`. Code that
// needs two parts copies what it needs under the first lock and releases it before taking
// the second.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/calibration.h"
#include "core/movement_tracker.h"
#include "src/base/guarded.h"
#include "src/app/settings.h"
#include "src/app/settings_saver.h"
#include "src/app/settings_view.h"
#include "src/base/clock.h"
#include "src/base/json.h"
#include "src/platform/env.h"
#include "src/overlay/trail_files.h"
#include "src/overlay/waypoint_saver.h"
#include "src/overlay/waypoints.h"
#include "src/telemetry/feature_counters.h"

namespace vo::app {

// The running hotkey registration thread as the hotkeys module records it: its own control
// handle (join, stop) and the thread identifier it reported.
struct HotkeyThreadRecord {
  std::shared_ptr<void> control;
  uint64_t thread_id = 0;
};

// The last rendered point list (its answer text) and the key it was computed for; only the
// map-data commands use it.
struct PoisRenderCache {
  core::MapSource source = core::MapSource::Quarlen;
  std::filesystem::file_time_type modified{};
  uintmax_t length = 0;
  std::string answer;
};

struct AppStateConfig {
  const platform::Environment* env = nullptr;  // empty: the process environment; must outlive the state
  Clock* clock = nullptr;           // empty: the system clock
  bool start_saver_thread = true;   // false: tests drive the settings saver, waypoints save inline
};

class AppState {
 public:
  AppState(AppStateConfig config, json::Value settings, core::MovementTracker tracker,
           std::optional<overlay::TrailWriter> trail_writer, overlay::LoadedWaypoints waypoints,
           std::optional<std::filesystem::path> previous_trail);
  // Closes the saver channel: the saver writes a document still pending, then ends.
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // --- the parts, in their documented order ---
  std::shared_ptr<SettingsChannel> settings_tx;   // thread-safe; the saver holds the receiving side
  const double started_at;                        // monotonic seconds when the state was built
  Guarded<std::optional<HotkeyThreadRecord>> hotkey_thread;
  Guarded<json::Value> settings;
  Guarded<core::MovementTracker> position;
  Guarded<std::optional<overlay::TrailWriter>> trail_writer;
  Guarded<std::vector<overlay::Waypoint>> waypoints;
  Guarded<std::optional<std::filesystem::path>> previous_trail;
  Guarded<std::optional<PoisRenderCache>> pois_render_cache;
  // Writes `waypoints` after each change, off the caller's thread when the saver threads run.
  overlay::WaypointSaver waypoint_saver;

  // --- what the parts need of the world ---
  // The feature counters of this run (independent atomics, no lock).
  telemetry::FeatureCounters features;
  const platform::Environment& env;
  const SettingsFiles files;
  Clock& clock;
  // Told of every accepted settings patch (the tray follows the language).
  SettingsSubscriptions settings_changed;

  // Seconds since the state was built, on the monotonic clock (position sample stamps).
  double seconds_since_start() const;
  // Writes a pending settings document now; the exit paths call it before ending the
  // process. True when the saver confirmed within `timeout`.
  bool flush_settings(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The same for settings and waypoints together: what every exit path waits for.
  bool flush_saves(std::chrono::milliseconds timeout = std::chrono::seconds(5));
};

// Runs `read` over the typed view of the settings under their lock and returns its answer;
// `read` takes no other lock.
template <class F>
auto read_settings(const AppState& state, F&& read) {
  return state.settings.with([&](const json::Value& doc) { return std::invoke(read, SettingsView(doc)); });
}

// Values read from the settings once, as the state is built.
struct TrackerSettings {
  double gap_seconds = 900;
  double jump_metres = 200;
  double node_metres = 5;
  bool trail_enabled = true;
};
TrackerSettings tracker_settings(const json::Value& settings);

// Loads the settings, prepares the tracker, the trail writer (when the trail is on), the
// waypoints and the previous trail, and starts the settings saver. Never fails; a saver
// thread that cannot be started is a fatal fault (reported through the fault hook).
std::unique_ptr<AppState> build_app_state(AppStateConfig config = {});

// The basemap source named by `map.basemap` (a missing or non-text value is Quarlen).
core::MapSource current_basemap_source(AppState& state);
// The calibration of that source.
core::RawCalibration current_calibration(AppState& state);
// Sends a copy of the settings to the saver; never waits, and a closed channel is ignored.
void request_settings_save(AppState& state);

}  // namespace vo::app
