#pragma once
// Map calibration: how a world position of the map "Gateway" (centimetres) becomes a pixel
// on one of the basemap images, and back. Two imagery families exist, each with a
// calibration document built into the program; they are parsed on first use and shared
// read-only for the rest of the process.
//
// Axes: world X (the game's latitude value) grows towards the south and runs down the image
// height; world Y (the longitude value) grows towards the east and runs along the width.
// Nothing is clamped: a position outside the frame projects outside the image.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vo::core {

struct RawCalibration {
  std::string map;           // informational name of the imagery frame
  double min_X = 0;          // world X bounds, centimetres / 1000
  double max_X = 0;
  double min_Y = 0;          // world Y bounds, centimetres / 1000
  double max_Y = 0;
  uint32_t image_width_px = 0;
  uint32_t image_height_px = 0;
  double north_offset_deg = 0;  // added to every bearing and heading

  bool operator==(const RawCalibration&) const = default;
};

// The basemap source kind behind the setting `map.basemap`.
enum class MapSource { Quarlen, VornmapsLight, VornmapsDark };

// Exact, case-sensitive: "vornmaps_light" and "vornmaps_dark" name those kinds, every other
// text (the empty one included) is Quarlen.
MapSource parse_map_source(std::string_view id);
// The identifier text of a kind: "quarlen", "vornmaps_light", "vornmaps_dark".
std::string_view map_source_id(MapSource source);

// The calibration of the default imagery (calibration.json).
const RawCalibration& default_calibration();
// Vornmaps light and dark share calibration_vornmaps.json; Quarlen uses the default one.
const RawCalibration& calibration_for_source(MapSource source);

struct PixelPoint {
  double px = 0;
  double py = 0;
};
struct WorldPoint {
  double x_cm = 0;
  double y_cm = 0;
};

PixelPoint world_to_pixel(const RawCalibration& cal, double x_cm, double y_cm);
WorldPoint pixel_to_world(const RawCalibration& cal, double px, double py);
// Both bounds inclusive; a NaN coordinate is outside.
bool is_in_image(double px, double py, const RawCalibration& cal);

// Reads a calibration document: the eight fields by key in any order (each required, once;
// other keys skipped), or a JSON array of the eight values in field order.
std::expected<RawCalibration, std::string> parse_calibration(std::string_view text);

// Reference points that a calibration document carries to check its own projection.
struct CalibrationAnchor {
  std::string name;
  double x_cm = 0;
  double y_cm = 0;
  double px = 0;  // expected projection
  double py = 0;
};
struct CalibrationSelftest {
  double tolerance_px = 0;
  std::vector<CalibrationAnchor> anchors;
  std::optional<CalibrationAnchor> out_of_bounds;  // must project outside the image, unclamped
};

// The anchors of the built-in document behind a source.
const CalibrationSelftest& calibration_selftest(MapSource source);

// The largest distance in pixels between an anchor's expected and projected position
// (anchors and the out-of-bounds record), and whether the out-of-bounds record is outside.
struct SelftestResult {
  double worst_error_px = 0;
  double tolerance_px = 0;
  bool out_of_bounds_outside = true;
  bool passed() const { return worst_error_px <= tolerance_px && out_of_bounds_outside; }
};
SelftestResult run_calibration_selftest(MapSource source);

}  // namespace vo::core
