/*
 * Turns document items into drawable records by validating each field and converting world
 * coordinates to pixels. collect_poi_shapes feeds items one at a time to parse_poi_shape, which
 * settles on one anchor point, then adds circle, polygon and label members as the shape and layer
 * kind call for. Fields of the wrong type are treated as absent, so one bad item does not spoil
 * its layer.
 */
#include "src/mapdata/render_shapes.h"

#include <utility>
#include <vector>

namespace vo::mapdata {

std::vector<std::pair<double, double>> read_polygon_pairs(const json::Value& points) {
  std::vector<std::pair<double, double>> pairs;
  if (!points.is_array()) return pairs;
  for (const json::Value& c : points) {
    if (c.is_array() && c.size() >= 2 && c[0].is_number() && c[1].is_number())
      pairs.emplace_back(c[0].get<double>(), c[1].get<double>());
  }
  return pairs;
}

std::optional<json::Ordered> parse_poi_shape(const json::Value& item, std::string_view kind,
                                             const core::RawCalibration& cal) {
  if (!item.is_object()) return std::nullopt;
  auto member = [&](const char* key) -> const json::Value* {
    auto it = item.find(key);
    return it == item.end() ? nullptr : &*it;
  };
  auto is_text = [](const json::Value* v, std::string_view s) {
    return v && v->is_string() && v->get_ref<const std::string&>() == s;
  };

  std::optional<std::pair<double, double>> point;
  const json::Value* x = member("x");
  const json::Value* y = member("y");
  if (x && y && x->is_number() && y->is_number()) point = {x->get<double>(), y->get<double>()};

  const json::Value* shape = member("shape");
  std::vector<std::pair<double, double>> corners;
  if (is_text(shape, "polygon")) {
    if (const json::Value* pts = member("points")) corners = read_polygon_pairs(*pts);
    // Fewer than three corners enclose no area. The item can still be drawn as a point if it has
    // its own x and y.
    if (corners.size() < 3) corners.clear();
  }
  // The item's own point wins. Otherwise the mean of the corners stands in: (0, 0), (300, 0) and
  // (0, 600) give (100, 200).
  if (!point && !corners.empty()) {
    double sx = 0, sy = 0;
    for (auto& [cx, cy] : corners) {
      sx += cx;
      sy += cy;
    }
    point = {sx / static_cast<double>(corners.size()), sy / static_cast<double>(corners.size())};
  }
  if (!point) return std::nullopt;

  const json::Value* label = member("label");
  core::PixelPoint p = core::world_to_pixel(cal, point->first, point->second);
  json::Ordered out;
  out["label"] = label && label->is_string() ? label->get<std::string>() : std::string();
  out["px"] = p.px;
  out["py"] = p.py;
  out["xCm"] = point->first;
  out["yCm"] = point->second;

  if (is_text(shape, "circle")) {
    const json::Value* radius = member("radius_m");
    if (radius && radius->is_number()) {
      // Metres become centimetres, then thousands of them to suit the calibration bounds, then a
      // share of the image width. With a Y span of 1000 and a width of 2000 pixels, 50 m gives 5,
      // then 0.005, then 10 pixels.
      double r = radius->get<double>() * 100.0 / 1000.0 / (cal.max_Y - cal.min_Y) *
                 static_cast<double>(cal.image_width_px);
      // A zero or negative radius leaves the member out, and the item keeps its point.
      if (r > 0) out["radiusPx"] = r;
    }
  }

  double sum_px = 0, sum_py = 0;
  if (!corners.empty()) {
    json::Ordered list = json::Ordered::array();
    for (auto& [cx, cy] : corners) {
      core::PixelPoint c = core::world_to_pixel(cal, cx, cy);
      sum_px += c.px;
      sum_py += c.py;
      list.push_back(json::Ordered::array({c.px, c.py}));
    }
    out["pointsPx"] = std::move(list);
  }
  if (kind == "zone") {
    // A zone polygon is labelled at the mean of its corner pixels, even when the item has its own
    // x and y.
    if (!corners.empty()) {
      out["labelPx"] = sum_px / static_cast<double>(corners.size());
      out["labelPy"] = sum_py / static_cast<double>(corners.size());
    } else {
      out["labelPx"] = p.px;
      out["labelPy"] = p.py;
    }
  }
  return out;
}

json::Ordered collect_poi_shapes(const json::Value& items, std::string_view kind, const core::RawCalibration& cal) {
  json::Ordered list = json::Ordered::array();
  if (!items.is_array()) return list;
  for (const json::Value& item : items) {
    if (auto shape = parse_poi_shape(item, kind, cal)) list.push_back(std::move(*shape));
  }
  return list;
}

}  // namespace vo::mapdata
