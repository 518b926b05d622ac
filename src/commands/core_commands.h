#pragma once
// The commands of the application itself: settings, fullscreen mode, telemetry and the
// updater.
#include <span>

#include "src/commands/entry.h"

namespace vo::commands {

std::span<const CommandEntry> core_command_entries();

}  // namespace vo::commands
