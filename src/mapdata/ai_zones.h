#pragma once
// The myvornmap site's AI spawn zones ("map-ai-spawn-zones.js", a script assigning one
// JSON array) turned into the items of the food layer: one item per zone, a polygon where
// the zone has an outline, else a point, labelled with the species that spawn there.
#include <expected>
#include <string>
#include <string_view>

#include "src/mapdata/documents.h"

namespace vo::mapdata {

// The items, or why the text holds no array ("no '=' in ai zones file" or the JSON
// reader's text); the parse run then leaves the food layer empty.
std::expected<Items, std::string> parse_ai_zones(std::string_view text);

}  // namespace vo::mapdata
