/*
 * Builds the program's shared state and carries the few operations that need more than one of its
 * parts. The builder fills in defaults, reads settings, waypoints and the previous trail from
 * disk, moves them into the state, and only then starts the settings saver, which needs the
 * finished state's channel, file paths and clock. Afterwards a save request travels as a copied
 * document through that channel, and the flush calls wait for the pending writes.
 */
#include "src/app/app_state.h"

#include "src/app/data_dirs.h"
#include "src/base/log.h"
#include "src/base/thread.h"
#include "src/platform/session.h"

namespace vo::app {
namespace fs = std::filesystem;
using json::Value;

TrackerSettings tracker_settings(const Value& settings) {
  const SettingsView view(settings);
  TrackerSettings t;
  // The setting is in minutes and the tracker counts in seconds: 15 minutes gives 900.
  t.gap_seconds = view.trail_break_after_minutes() * 60.0;
  t.jump_metres = view.trail_break_after_metres();
  t.node_metres = view.trail_min_node_distance_m();
  t.trail_enabled = view.trail_enabled();
  return t;
}

// Needs non-null env and clock pointers in the config, since the initialisers dereference both.
// The waypoint saver's callback reads `waypoints` through `this`, so that member has to be
// declared before the saver.
AppState::AppState(AppStateConfig config, Value settings_doc, core::MovementTracker tracker,
                   std::optional<overlay::TrailWriter> writer, overlay::LoadedWaypoints loaded,
                   std::optional<fs::path> previous)
    : settings_tx(std::make_shared<SettingsChannel>()),
      started_at(config.clock->monotonic_seconds()),
      settings(std::move(settings_doc)),
      position(std::move(tracker)),
      trail_writer(std::move(writer)),
      waypoints(std::move(loaded.waypoints)),
      previous_trail(std::move(previous)),
      waypoint_saver(overlay::WaypointFile(roaming_data_dir(*config.env), loaded.stored, *config.clock),
                     [this] { return waypoints.copy(); }, config.start_saver_thread, *config.clock),
      env(*config.env),
      files(settings_files(*config.env)),
      clock(*config.clock) {}

AppState::~AppState() { settings_tx->close(); }

double AppState::seconds_since_start() const { return clock.monotonic_seconds() - started_at; }

bool AppState::flush_settings(std::chrono::milliseconds timeout) { return flush_settings_saver(*settings_tx, timeout); }

bool AppState::flush_saves(std::chrono::milliseconds timeout) {
  // Both wait at once: the waypoint saver goes on writing while the settings flush runs.
  bool settings_ok = flush_settings(timeout);
  // The flush stands left of && so that it runs even when the settings flush has failed.
  return waypoint_saver.flush(timeout) && settings_ok;
}

std::unique_ptr<AppState> build_app_state(AppStateConfig config) {
  if (!config.env) config.env = &platform::system_environment();
  if (!config.clock) config.clock = &system_clock();

  const fs::path roaming = roaming_data_dir(*config.env);
  Value doc = load_settings(settings_files(*config.env));
  TrackerSettings t = tracker_settings(doc);
  std::optional<overlay::TrailWriter> writer;
  // With the trail off the writer stays empty.
  if (t.trail_enabled) writer = overlay::trail_file_path(roaming, *config.clock);
  core::MovementTracker tracker(core::default_calibration(), t.gap_seconds, t.jump_metres, t.node_metres);
  auto waypoint_list = overlay::read_waypoints_file(roaming);
  // An unreadable file is only logged; start-up goes on, and the stored status travels on to the
  // waypoint saver.
  if (waypoint_list.stored == overlay::StoredFile::Unreadable)
    VO_WARN("vaelmor_overlay_lib::store", "waypoints.json could not be read: {}", waypoint_list.error);
  auto previous = overlay::find_previous_trail(roaming);

  bool start_saver = config.start_saver_thread;
  auto state = std::make_unique<AppState>(std::move(config), std::move(doc), std::move(tracker), std::move(writer),
                                          std::move(waypoint_list), std::move(previous));
  if (start_saver) {
    SettingsFiles files = state->files;
    SaveFn save = [files](const Value& d) { return save_settings(files, d); };
    if (!start_settings_saver_thread(state->settings_tx, std::move(save), state->clock)) {
      report_fault("settings saver: failed to spawn thread");
    }
  }
  return state;
}

core::MapSource current_basemap_source(AppState& state) {
  return read_settings(state, &SettingsView::basemap);
}

core::RawCalibration current_calibration(AppState& state) {
  return core::calibration_for_source(current_basemap_source(state));
}

void request_settings_save(AppState& state) {
  // The copy is finished before the send, so the settings lock is not held while the message is
  // queued.
  Value copy = state.settings.copy();
  (void)state.settings_tx->send(SaverMessage{std::move(copy), nullptr});
}

}  // namespace vo::app
