#pragma once
// Map data: the points of interest made ready to draw (`get_pois_render`, cached in the
// application state). The parse run that writes their document is a plain function
// (parse_run.h) for the downloads and start-up steps that call it.
#include <span>

#include "src/commands/module.h"
#include "src/mapdata/fetch.h"

namespace vo::mapdata {

// The entries of this subsystem's commands.
std::span<const commands::CommandEntry> command_entries();

commands::Module module();
// The same with the downloads of `fetch_data` and `set_basemap_source` over `env`.
commands::Module running_module(FetchEnv env);

}  // namespace vo::mapdata
