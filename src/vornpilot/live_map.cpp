/*
 * Fetches the live-map document for the stored token, or takes it from the one-slot cache, and
 * converts it into a view in basemap pixels. Points pass through world coordinates on the way, and
 * whatever cannot be placed is dropped. The cache holds the document and not the view, so each
 * call converts it again with the current basemap. Expected obstacles become an unavailable view
 * with a reason, while other fetch failures are returned as errors.
 */
#include "src/vornpilot/live_map.h"

#include <cmath>

namespace vo::vornpilot {

namespace {

constexpr double kEpsilon = 2.220446049250313e-16;


// JSON has no NaN or infinity, so such a coordinate is written as null.
json::Ordered number(double v) { return std::isfinite(v) ? json::Ordered(v) : json::Ordered(nullptr); }

}  // namespace

std::vector<PixelPair> poi_points_to_pixels(const std::vector<OverlayPoint>& points,
                                            const std::optional<OverlayCalibration>& pair,
                                            const core::RawCalibration& basemap) {
  std::vector<PixelPair> out;
  for (const OverlayPoint& p : points) {
    double X = p.x, Y = p.y;
    // A point with both coordinates within 1.5 of zero is taken as map fractions, which need the
    // calibration pair; anything larger is already in world units. So (0.5, 0.25) is converted,
    // while (0.5, 2000) is used as it stands.
    if (std::abs(p.x) <= 1.5 && std::abs(p.y) <= 1.5) {
      if (!pair) continue;
      const OverlayCalPoint& a = pair->a;
      const OverlayCalPoint& b = pair->b;
      // Two calibration points with the same u or v span no scale, and the division below would
      // have a zero divisor.
      if (std::abs(b.u - a.u) < kEpsilon || std::abs(b.v - a.v) < kEpsilon) continue;
      // With a at u 0.2 and world_x -100000, b at u 0.8 and world_x 200000, x = 0.5 lies halfway
      // and gives X = 50000. On a basemap 2000 px wide with Y bounds -100 to 100, that becomes
      // 2000 * (50 + 100) / 200 = 1500 px.
      X = a.world_x + (p.x - a.u) / (b.u - a.u) * (b.world_x - a.world_x);
      Y = a.world_y + (p.y - a.v) / (b.v - a.v) * (b.world_y - a.world_y);
    }
    // The first world coordinate runs across the image against the Y bounds, the second
    // down it against the X bounds.
    out.push_back({basemap.image_width_px * (X / 1000 - basemap.min_Y) / (basemap.max_Y - basemap.min_Y),
                   basemap.image_height_px * (Y / 1000 - basemap.min_X) / (basemap.max_X - basemap.min_X)});
  }
  return out;
}

std::optional<OverlayMapPoi> to_map_poi(const OverlayPoi& poi, const std::optional<OverlayCalibration>& pair,
                                        const core::RawCalibration& basemap) {
  auto pixels = poi_points_to_pixels(poi.points, pair, basemap);
  if (pixels.empty()) return std::nullopt;
  return OverlayMapPoi{poi.id.value_or(""), poi.name, poi.category_id, poi.color, poi.shape, std::move(pixels)};
}

std::optional<OverlayMapCategory> to_map_category(const OverlayCategory& category) {
  if (!category.id) return std::nullopt;
  return OverlayMapCategory{*category.id, category.name.value_or(""), category.color};
}

OverlayMapView unavailable_view(std::string reason) {
  OverlayMapView view;
  view.reason = std::move(reason);
  return view;
}

OverlayMapView overlay_map_view(const OverlayMap& document, const core::RawCalibration& basemap) {
  if (document.live_map_enabled == false) return unavailable_view("disabled");
  if (document.allowed == false) return unavailable_view("discord");
  OverlayMapView view;
  for (const OverlayPoi& poi : document.pois) {
    if (auto drawn = to_map_poi(poi, document.calibration, basemap)) view.pois.push_back(std::move(*drawn));
  }
  // Tested after the conversion, so a document whose points were all dropped also counts as empty.
  if (view.pois.empty()) return unavailable_view("empty");
  for (const OverlayCategory& c : document.categories) {
    if (auto kept = to_map_category(c)) view.categories.push_back(std::move(*kept));
  }
  view.available = true;
  return view;
}

std::string write_overlay_map_view(const OverlayMapView& view) {
  json::Ordered out;
  out["available"] = view.available;
  out["reason"] = json::or_null(view.reason);
  // Set as an array up front, so a view without categories still writes [] here.
  out["categories"] = json::Ordered::array();
  for (const auto& c : view.categories) {
    json::Ordered o;
    o["id"] = c.id;
    o["name"] = c.name;
    o["color"] = json::or_null(c.color);
    out["categories"].push_back(std::move(o));
  }
  out["pois"] = json::Ordered::array();
  for (const auto& p : view.pois) {
    json::Ordered o;
    o["id"] = p.id;
    o["name"] = json::or_null(p.name);
    o["categoryId"] = json::or_null(p.category_id);
    o["color"] = json::or_null(p.color);
    o["shape"] = json::or_null(p.shape);
    o["pointsPx"] = json::Ordered::array();
    for (const auto& px : p.points_px) o["pointsPx"].push_back(json::Ordered::array({number(px.px), number(px.py)}));
    out["pois"].push_back(std::move(o));
  }
  return json::write(out);
}

std::expected<OverlayMapView, std::string> LiveMap::overlay_map() {
  // The token comes first: a signed-out user never sees a cached answer.
  auto token = sources_.load_token ? sources_.load_token() : std::nullopt;
  if (!token) return unavailable_view("not-logged-in");
  std::optional<OverlayMap> document;
  {
    // The lock covers only the look and the later store, never the request, so a slow fetch does
    // not hold up other callers. Two callers that both miss may both fetch, and the later store
    // stays.
    std::lock_guard lock(mu_);
    if (cache_ && cache_->token == token->token &&
        sources_.clock->monotonic_seconds() - cache_->filled_at < kLiveMapCacheSeconds) {
      document = cache_->document;
    }
  }
  if (!document) {
    auto fetched = sources_.fetch(token->token);
    if (!fetched) {
      if (fetched.error().kind == VornpilotApiError::Kind::NotFound) return unavailable_view("empty");
      return std::unexpected(fetched.error().text);
    }
    // Read after the fetch, so the age counts from the arrival of the answer and not from the
    // request.
    double now = sources_.clock->monotonic_seconds();
    std::lock_guard lock(mu_);
    cache_ = Entry{now, token->token, *fetched};
    document = std::move(*fetched);
  }
  return overlay_map_view(*document, sources_.calibration());
}

}  // namespace vo::vornpilot
