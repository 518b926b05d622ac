/*
 * Compares each new sample with the last one and sorts the step into tiny, cut or ordinary. Only
 * steps that are not tiny shift the last sample into the previous one, and the heading is read
 * from that pair. Heading and bearing share one conversion from a world step to degrees.
 */
#include "core/movement_tracker.h"

#include <cmath>

namespace vo::core {
namespace {

constexpr double kTinyMoveMetres = 0.01;
constexpr double kHeadingMaxAgeSeconds = 600.0;
constexpr double kHeadingMinStepMetres = 20.0;
constexpr double kDegreesPerRadian = 57.29577951308232;

}  // namespace

double planar_distance_m(double x1, double y1, double x2, double y2) {
  double dx = x2 - x1;
  double dy = y2 - y1;
  return std::sqrt(dx * dx + dy * dy) / 100.0;
}

MovementTracker::MovementTracker(RawCalibration calibration, double gap_seconds, double jump_metres,
                                 double node_metres)
    : calibration_(std::move(calibration)),
      gap_seconds_(gap_seconds),
      jump_metres_(jump_metres),
      node_metres_(node_metres) {}

UpdateFlags MovementTracker::tracker_update(double x, double y, double z, double t) {
  UpdateFlags flags;
  bool start_segment = !last_.has_value();
  if (last_) {
    double d = planar_distance_m(last_->x, last_->y, x, y);
    if (d < kTinyMoveMetres) {
      // Refreshes the time too, so a player standing still never runs into the time gap.
      *last_ = Sample{x, y, z, t};
      flags.tiny_move = true;
      return flags;
    }
    if (t - last_->t > gap_seconds_ || d > jump_metres_) {
      start_segment = true;
    } else if (d >= node_metres_) {
      if (segments_.empty()) segments_.emplace_back();
      segments_.back().emplace_back(x, y);
      flags.node_added = true;
    }
  }
  if (start_segment) {
    // A clear leaves one empty segment; dropping it here keeps it from staying in the trail ahead
    // of the new one.
    if (!segments_.empty() && segments_.back().empty()) segments_.pop_back();
    segments_.push_back(TrailSegment{{x, y}});
    flags.new_segment = true;
    flags.node_added = true;
  }
  // Runs for steps below the node spacing too, so the samples advance without a node.
  previous_ = last_;
  last_ = Sample{x, y, z, t};
  return flags;
}

double MovementTracker::direction_deg(double dx, double dy) const {
  // World X grows to the south, so -dx is the northward part of the step.
  double h = std::atan2(dy, -dx) * kDegreesPerRadian + calibration_.north_offset_deg;
  // fmod keeps the sign: -30 stays -30 and becomes 330 below, while 400 becomes 40.
  h = std::fmod(h, 360.0);
  if (h < 0) h += 360.0;
  return h;
}

std::optional<double> MovementTracker::current_heading(double now) const {
  if (!last_ || !previous_) return std::nullopt;
  if (now - last_->t > kHeadingMaxAgeSeconds) return std::nullopt;
  double dx = last_->x - previous_->x;
  double dy = last_->y - previous_->y;
  if (std::sqrt(dx * dx + dy * dy) / 100.0 < kHeadingMinStepMetres) return std::nullopt;
  return direction_deg(dx, dy);
}

std::optional<Bearing> MovementTracker::bearing_to(double x, double y) const {
  if (!last_) return std::nullopt;
  double dx = x - last_->x;
  double dy = y - last_->y;
  return Bearing{direction_deg(dx, dy), std::sqrt(dx * dx + dy * dy) / 100.0};
}

// Since the samples stay, the next ordinary step can fill this segment without starting another.
void MovementTracker::tracker_clear() { segments_ = TrailSegments(1); }

}  // namespace vo::core
