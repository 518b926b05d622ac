#pragma once
// The server's points of interest from the companion service's live map, converted into
// pixels of the basemap the user chose, with the last good answer for the stored token kept
// for 15 seconds.
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/calibration.h"
#include "src/base/clock.h"
#include "src/vornpilot/credential_store.h"
#include "src/vornpilot/overlay_api.h"
#include "src/vornpilot/overlay_records.h"

namespace vo::vornpilot {

struct PixelPair {
  double px = 0, py = 0;
  bool operator==(const PixelPair&) const = default;
};

struct OverlayMapCategory {
  std::string id;
  std::string name;
  std::optional<std::string> color;
  bool operator==(const OverlayMapCategory&) const = default;
};

struct OverlayMapPoi {
  std::string id;
  std::optional<std::string> name, category_id, color, shape;
  std::vector<PixelPair> points_px;
  bool operator==(const OverlayMapPoi&) const = default;
};

struct OverlayMapView {
  bool available = false;
  std::optional<std::string> reason;  // "not-logged-in", "disabled", "discord", "empty"
  std::vector<OverlayMapCategory> categories;
  std::vector<OverlayMapPoi> pois;
};

std::vector<PixelPair> poi_points_to_pixels(const std::vector<OverlayPoint>& points,
                                            const std::optional<OverlayCalibration>& pair,
                                            const core::RawCalibration& basemap);
std::optional<OverlayMapPoi> to_map_poi(const OverlayPoi& poi, const std::optional<OverlayCalibration>& pair,
                                        const core::RawCalibration& basemap);
std::optional<OverlayMapCategory> to_map_category(const OverlayCategory& category);
// The document's flags, then its drawable points of interest and its categories.
OverlayMapView overlay_map_view(const OverlayMap& document, const core::RawCalibration& basemap);
OverlayMapView unavailable_view(std::string reason);
// Keys available, reason, categories, pois; categories id, name, color; pois id, name,
// categoryId, color, shape, pointsPx.
std::string write_overlay_map_view(const OverlayMapView& view);

inline constexpr double kLiveMapCacheSeconds = 15.0;

struct LiveMapSources {
  std::function<std::optional<OverlayToken>()> load_token;
  // The live-map document for the token (the overlay API's GET /api/overlay/map).
  std::function<ApiResult<OverlayMap>(const std::string& token)> fetch;
  std::function<core::RawCalibration()> calibration;  // of the current basemap
  Clock* clock = nullptr;
};

// The command's body with its process-wide response cache: one slot, used only for the token
// that filled it, so a sign-in with another token never sees the previous account's points.
class LiveMap {
 public:
  explicit LiveMap(LiveMapSources sources) : sources_(std::move(sources)) {}
  std::expected<OverlayMapView, std::string> overlay_map();

 private:
  struct Entry {
    double filled_at = 0;
    std::string token;
    OverlayMap document;
  };
  LiveMapSources sources_;
  std::mutex mu_;
  std::optional<Entry> cache_;
};

}  // namespace vo::vornpilot
