#pragma once
// The commands of the overlay core: settings, telemetry, position and map information,
// waypoints and trail, hotkeys, minimap toggles, the basemap source and the updater.
#include <span>

#include "src/commands/entry.h"

namespace vo::commands {

std::span<const CommandEntry> core_command_entries();

}  // namespace vo::commands
