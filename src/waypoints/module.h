#pragma once
// Waypoints and the trail: the commands over the stored waypoint list and the trail files, and
// the list's changes (saved and announced). Their state lives in the application state.
#include "src/commands/module.h"

namespace vo::waypoints {

commands::Module module();

}  // namespace vo::waypoints
