#pragma once
// The two records that describe the player's position and trail to the pages, and the
// compass key of a heading.
#include <optional>
#include <string>
#include <string_view>

#include "core/calibration.h"
#include "core/movement_tracker.h"
#include "src/base/json.h"

namespace vo::position {

// "dir.N" covers [337.5, 360) and [0, 22.5), "dir.NE" [22.5, 67.5), and so on by 45 degrees.
// Any heading is reduced into [0, 360) first; a value that is not finite gives "dir.N".
std::string_view compass_key(double heading_deg);

// The payload of "position://update" and of get_current_position.
struct PositionPayload {
  double x_cm = 0;
  double y_cm = 0;
  double z_cm = 0;
  double px = 0;  // on the image of the calibration it was built with, unclamped
  double py = 0;
  std::optional<double> heading_deg;           // none when the tracker has no heading
  std::optional<std::string_view> compass_key; // none exactly when heading_deg is none
  bool in_bounds = false;
};

// Projects a sample onto the calibration's image and names the heading's sector.
PositionPayload position_payload(const core::RawCalibration& calibration, double x_cm, double y_cm, double z_cm,
                                 std::optional<double> heading_deg);

// {"xCm","yCm","zCm","px","py","headingDeg","compassKey","inBounds"}, in this order.
json::Ordered to_json(const PositionPayload& payload);
// The same bytes as json::write(to_json(payload)), written straight to text (the pipeline
// sends one per sample).
std::string position_payload_text(const PositionPayload& payload);

// The payload of "trail://changed": the tracker's segments as they stand (empty segments
// included) and the same nesting projected to pixels.
struct TrailPayload {
  core::TrailSegments segments_cm;
  core::TrailSegments segments_px;
};

TrailPayload build_trail_payload(const core::TrailSegments& segments, const core::RawCalibration& calibration);

// {"segmentsCm","segmentsPx"}, each a list of segments of [x, y] pairs.
json::Ordered to_json(const TrailPayload& payload);
// The same bytes as json::write(to_json(payload)), without building the tree: the whole
// trail goes out with every added node, so this is the pipeline's costliest step.
std::string trail_payload_text(const TrailPayload& payload);

// build_trail_payload written as JSON; fits the state snapshot and the trail commands.
json::Ordered trail_payload_json(const core::TrailSegments& segments, const core::RawCalibration& calibration);

}  // namespace vo::position
