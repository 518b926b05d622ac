/*
 * Pulls map features out of script text with patterns and turns them into document items. Point
 * records go straight from match to item, while zone blocks are cut out first and their bodies are
 * then scanned again for circles and polygons. Circle centres and polygon corners both pass
 * through svg_to_world, so they land in one world frame. A number that does not read costs its
 * record or pair, but the scan goes on.
 */
#include "src/mapdata/points_zones.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdint>

#include "src/mapdata/number.h"
#include "src/mapdata/patterns.h"

namespace vo::mapdata {

UePoints collect_ue_points(std::string_view text) {
  UePoints points;
  const UePointPattern& p = ue_point_re();
  scan(p.re, text, [&](const Match& m) {
    std::string_view key = m.group(p.key);
    Items* list = key == "saltrock" ? &points.saltrock : key == "mudwallow" ? &points.mudwallow : nullptr;
    if (!list) return true;
    auto uex = parse_number(m.group(p.uex));
    auto uey = parse_number(m.group(p.uey));
    if (uex && uey) list->push_back(point_item("", *uey, *uex));
    return true;
  });
  return points;
}

// The axes swap: world x comes from sy and world y from sx. The corner (0, 0) gives (-607000,
// -505000), and (1000, 1003) gives (509000, 607000).
WorldPoint svg_to_world(double sx, double sy) {
  double x = ((sy / 1003.0) * 1116.0 + (-607.0)) * 1000.0;
  double y = ((sx / 1000.0) * 1112.0 + (-505.0)) * 1000.0;
  return {x, y};
}

// A length takes the scale without the offset: 10 becomes 11.12, then 11120 world units, then
// 111.2 metres.
double svg_radius_to_metres(double r) { return (((r / 1000.0) * 1112.0) * 1000.0) / 100.0; }

std::vector<std::pair<double, double>> parse_svg_points(std::string_view text) {
  std::vector<std::pair<double, double>> pairs;
  auto take_token = [&](std::string_view token) {
    size_t comma = token.find(',');
    if (comma == std::string_view::npos) return;
    auto sx = parse_number(token.substr(0, comma));
    auto sy = parse_number(token.substr(comma + 1));
    if (!sx || !sy) return;
    WorldPoint w = svg_to_world(*sx, *sy);
    pairs.emplace_back(w.x, w.y);
  };
  // Tokens are the runs between Unicode white space.
  auto bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int64_t length = static_cast<int64_t>(text.size());
  int64_t token_begin = -1;
  int64_t i = 0;
  while (i < length) {
    int32_t at = 0;
    // Four bytes are the longest UTF-8 sequence, so the macro's 32-bit index stays small however
    // long the text is.
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(length - i, 4));
    UChar32 c;
    U8_NEXT(bytes + i, at, chunk, c);
    // An ill-formed sequence gives a negative c and counts as part of a token.
    bool space = c >= 0 && u_isUWhiteSpace(c);
    if (space) {
      if (token_begin >= 0) take_token(text.substr(token_begin, i - token_begin));
      token_begin = -1;
    } else if (token_begin < 0) {
      token_begin = i;
    }
    i += at;
  }
  if (token_begin >= 0) take_token(text.substr(token_begin));
  return pairs;
}

std::map<std::string, Items> collect_zone_blocks(std::string_view text) {
  std::map<std::string, Items> blocks;
  const ZoneBlockPattern& zb = zone_block_re();
  scan(zb.re, text, [&](const Match& block) {
    std::string_view body = block.group(zb.body);
    Items items;
    scan(circle_re(), body, [&](const Match& m) {
      auto cx = parse_number(m.group(1));
      auto cy = parse_number(m.group(2));
      auto r = parse_number(m.group(3));
      if (!cx || !cy || !r) return true;
      WorldPoint w = svg_to_world(*cx, *cy);
      items.push_back(circle_item(std::string(m.group(4)), svg_radius_to_metres(*r), w.x, w.y));
      return true;
    });
    scan(polygon_re(), body, [&](const Match& m) {
      auto pairs = parse_svg_points(m.group(1));
      // A polygon is dropped only when no pair reads; one or two pairs still make an item.
      if (!pairs.empty()) items.push_back(polygon_item(std::string(m.group(2)), pairs));
      return true;
    });
    // Stored even when nothing was found, so a present block with no items keeps its name.
    blocks[std::string(block.group(zb.name))] = std::move(items);
    return true;
  });
  return blocks;
}

}  // namespace vo::mapdata
