#pragma once
// Map data: the points of interest made ready to draw (`get_pois_render`, cached in the
// application state). The parse run that writes their document is a plain function
// (parse_run.h) for the downloads and start-up steps that call it.
#include <span>

#include "src/commands/module.h"

namespace vo::mapdata {

// The entries of this subsystem's commands.
std::span<const commands::CommandEntry> command_entries();

commands::Module module();

}  // namespace vo::mapdata
