#pragma once
// Changes of the running program's waypoint list. Every change is made in memory under the
// `waypoints` lock; the save request and the "waypoints://changed" event follow after the
// lock is released, and the saver writes the list as it then stands.
#include <expected>
#include <string>

#include "src/app/app_state.h"
#include "src/overlay/waypoints.h"
#include "src/shell/shell.h"

namespace vo::waypoints {

using overlay::Waypoint;

// Whether every coordinate of the point is a finite number (anything else cannot be stored).
bool finite_point(double x, double y, double z);

// Appends `w`, then saves and announces the list. A point that is not finite is refused with
// "waypoint position is not a finite point" and nothing is added.
std::expected<void, std::string> add_waypoint(app::AppState& state, shell::Shell& shell, const Waypoint& w);

// After a change made under the lock: asks the saver for a write and emits
// "waypoints://changed" with a null payload. Never called with the lock held.
void waypoints_changed(app::AppState& state, shell::Shell& shell);

}  // namespace vo::waypoints
