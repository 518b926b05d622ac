#pragma once
// Points and zones of the myvornmap site's "map-data.js": salt rocks and mud wallows in the
// game's own units, and the sanctuary, migration and patrol zones drawn in the site's SVG
// frame. The text is scanned with patterns, not run as a script.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/mapdata/documents.h"

namespace vo::mapdata {

struct UePoints {
  Items saltrock;
  Items mudwallow;
};

// Records with key saltrock or mudwallow; the document's x is the site's ueY, its y the ueX.
UePoints collect_ue_points(std::string_view text);

// Block name (sanctuary, migration, patrol) to its items: the circles in text order, then the
// polygons. A name is present only when the text has such a block; a later block replaces an
// earlier one of the same name.
std::map<std::string, Items> collect_zone_blocks(std::string_view text);

struct WorldPoint {
  double x;
  double y;
};
// The SVG frame (1000 by 1003) spans the quarlen basemap's world bounds.
WorldPoint svg_to_world(double sx, double sy);
// An SVG radius in metres, on the scale of the SVG x axis.
double svg_radius_to_metres(double r);

// The [x, y] world pairs of a polygon's points text ("sx,sy sx,sy ..."); tokens that do not
// read are skipped.
std::vector<std::pair<double, double>> parse_svg_points(std::string_view text);

}  // namespace vo::mapdata
