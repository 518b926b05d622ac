#pragma once
// Bodies of the map information commands: the current basemap's size, scale and overlay,
// the basemap image paths, the presence of the downloaded map data, the raw point document, typed coordinates resolved to a map
// position, and a map pixel turned back into world centimetres.
//
// Every file path answered lies inside the local data folder and is absolute and
// normalised, so that pages can load it through the asset protocol, whose scope is that
// folder.
#include <filesystem>
#include <string>

#include "src/commands/context.h"
#include "src/commands/reply.h"

namespace vo::commands {

Reply get_map_info(Context& ctx);
Reply get_basemap_paths(Context& ctx);
Reply data_status(Context& ctx);
Reply get_pois(Context& ctx);
Reply resolve_coordinates(Context& ctx, const std::string& text);
Reply maproom_px_to_world(Context& ctx, double px, double py);

// The path as answered to pages: absolute, normalised, as UTF-8 text (bytes that are not
// valid UTF-8 replaced by U+FFFD).
std::string answered_path(const std::filesystem::path& p);

}  // namespace vo::commands
