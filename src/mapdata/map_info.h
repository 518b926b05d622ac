#pragma once
// Bodies of the map information commands: the current basemap's size, scale and overlay,
// the basemap image paths, the presence of the downloaded map data and the raw point document.
//
// Every file path answered lies inside the local data folder and is absolute and
// normalised, so that pages can load it through the asset protocol, whose scope is that
// folder.
#include "src/commands/context.h"
#include "src/commands/reply.h"

namespace vo::mapdata {

commands::Reply get_map_info(commands::Context& ctx);
commands::Reply get_basemap_paths(commands::Context& ctx);
commands::Reply data_status(commands::Context& ctx);
commands::Reply get_pois(commands::Context& ctx);

}  // namespace vo::mapdata
