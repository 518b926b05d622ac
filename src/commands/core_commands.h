#pragma once
// The commands of the application itself: settings, fullscreen mode, telemetry, the map-data
// downloads, the basemap source and the updater.
#include <span>

#include "src/commands/entry.h"

namespace vo::commands {

std::span<const CommandEntry> core_command_entries();

}  // namespace vo::commands
