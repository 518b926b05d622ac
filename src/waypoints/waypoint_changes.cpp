/*
 * Appends waypoints to the shared list and, after an edit made here or by the waypoint commands,
 * requests a save and emits the change event.
 */
#include "src/waypoints/waypoint_changes.h"

#include <cmath>

#include "src/app/event_names.h"
#include "src/app/events.h"

namespace vo::waypoints {

bool finite_point(double x, double y, double z) { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

std::expected<void, std::string> add_waypoint(app::AppState& state, shell::Shell& shell, const Waypoint& w) {
  if (!finite_point(w.x, w.y, w.z)) return std::unexpected(std::string("waypoint position is not a finite point"));
  // The lock ends with this statement, as waypoints_changed requires.
  state.waypoints.with([&](std::vector<Waypoint>& list) { list.push_back(w); });
  waypoints_changed(state, shell);
  return {};
}

void waypoints_changed(app::AppState& state, shell::Shell& shell) {
  // This only requests the write, so the event does not mean the file is already saved.
  state.waypoint_saver.request();
  app::emit_event(shell, events::kWaypointsChanged);
}

}  // namespace vo::waypoints
