#pragma once
// Points of interest made ready to draw: one document item of "pois_gateway.json" placed on
// a basemap image. Pure functions over the item and a calibration.
//
// An item may hold "label", "x" and "y" (world centimetres), "shape" ("circle" or
// "polygon"), "radius_m" and "points" (corners [x, y]). The shape record keeps its members
// in this order, and members after `yCm` are left out when absent:
//   label, px, py, xCm, yCm, radiusPx, pointsPx, labelPx, labelPy
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/calibration.h"
#include "src/base/json.h"

namespace vo::mapdata {

// The (x, y) pairs of a `points` array: its elements that are arrays whose first two
// elements are numbers; every other element is skipped.
std::vector<std::pair<double, double>> read_polygon_pairs(const json::Value& points);
// None when the item gives neither a point nor a polygon of three or more corners.
std::optional<json::Ordered> parse_poi_shape(const json::Value& item, std::string_view kind,
                                             const core::RawCalibration& cal);
// The shapes of a layer's items in item order, leaving out the items that give none.
json::Ordered collect_poi_shapes(const json::Value& items, std::string_view kind, const core::RawCalibration& cal);

}  // namespace vo::mapdata
