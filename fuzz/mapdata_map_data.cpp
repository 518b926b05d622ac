// map-data.js: the point records and the zone blocks with their circles and polygons.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/base/json.h"
#include "src/mapdata/points_zones.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  vo::mapdata::UePoints points = vo::mapdata::collect_ue_points(text);
  auto blocks = vo::mapdata::collect_zone_blocks(text);
  for (auto& item : points.saltrock) (void)vo::json::write(item);
  for (auto& [name, items] : blocks)
    for (auto& item : items) (void)vo::json::write_pretty(item);
  (void)vo::mapdata::parse_svg_points(text);
  return 0;
}
