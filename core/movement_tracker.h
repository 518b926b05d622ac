#pragma once
// Movement tracker: turns the stream of position samples into the player's trail and heading.
// It keeps the last two samples, cuts the trail into segments after a long pause or a far
// jump, adds nodes no closer than a minimum spacing, and derives the heading from the last
// long and recent enough step. No lock of its own: the owner serialises every access.
#include <optional>
#include <utility>
#include <vector>

#include "core/calibration.h"

namespace vo::core {

// A trail node: world x, y in centimetres.
using TrailNode = std::pair<double, double>;
using TrailSegment = std::vector<TrailNode>;
using TrailSegments = std::vector<TrailSegment>;

struct Sample {
  double x = 0;  // world centimetres
  double y = 0;
  double z = 0;
  double t = 0;  // seconds; only differences matter
};

struct UpdateFlags {
  bool tiny_move = false;
  bool new_segment = false;
  bool node_added = false;
  bool operator==(const UpdateFlags&) const = default;
};

struct Bearing {
  double bearing_deg = 0;  // clockwise from north, [0, 360)
  double distance_m = 0;
};

// Planar distance in metres between two world positions in centimetres.
double planar_distance_m(double x1, double y1, double x2, double y2);

class MovementTracker {
 public:
  // `calibration` is kept for its north offset; gap in seconds, jump and node spacing in metres.
  MovementTracker(RawCalibration calibration, double gap_seconds, double jump_metres, double node_metres);

  UpdateFlags tracker_update(double x, double y, double z, double t);
  // The heading of the last step, when both samples exist, the last is at most 600 s old at
  // `now` and the step is at least 20 m long.
  std::optional<double> current_heading(double now) const;
  // Bearing and distance from the last sample to a point; none without a sample.
  std::optional<Bearing> bearing_to(double x, double y) const;
  // Empties the trail to one empty segment; the samples stay.
  void tracker_clear();

  const std::optional<Sample>& last_sample() const { return last_; }
  const std::optional<Sample>& previous_sample() const { return previous_; }
  const TrailSegments& segments() const { return segments_; }
  const RawCalibration& calibration() const { return calibration_; }
  double gap_seconds() const { return gap_seconds_; }
  double jump_metres() const { return jump_metres_; }
  double node_metres() const { return node_metres_; }

 private:
  double direction_deg(double dx, double dy) const;

  std::optional<Sample> last_;
  std::optional<Sample> previous_;
  RawCalibration calibration_;
  TrailSegments segments_;
  double gap_seconds_;
  double jump_metres_;
  double node_metres_;
};

}  // namespace vo::core
