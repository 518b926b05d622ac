/*
 * Feeds scripted positions to MovementTracker and checks the returned flags, the trail segments,
 * and the headings and bearings derived from the samples. Positions are in centimetres and times
 * in seconds, while the distance limits given to the tracker are in metres. The tracker keeps its
 * last two samples apart from the trail: the samples decide spacing, jumps, gaps and heading, and
 * the segments hold the nodes. Clearing the trail therefore leaves the heading intact.
 */
#include "core/movement_tracker.h"

#include <gtest/gtest.h>

namespace vo::core {
namespace {

// The flags are set by position: tiny move, new segment, new node. All three are false for a
// sample that was taken but lies too close for a node.
constexpr UpdateFlags kNone{};
constexpr UpdateFlags kTiny{true, false, false};
constexpr UpdateFlags kNode{false, false, true};
// A new segment starts with a node of its own, so both flags are set together.
constexpr UpdateFlags kSegment{false, true, true};

// The limits are a gap of 900 s, a jump of 200 m and a node spacing of 5 m, which the walks below
// meet as 20000 cm and 500 cm.
MovementTracker make_tracker() { return MovementTracker(default_calibration(), 900, 200, 5); }

// One step of a scripted walk: move (dx, dy) centimetres from the last sample after dt seconds.
struct Step {
  double dx, dy, dt;
  UpdateFlags flags;
};

struct WalkCase {
  std::string name;
  // Clears the trail once the first sample is in, so the steps run against one empty segment and a
  // remembered sample.
  bool clear_after_first;
  std::vector<Step> steps;
  // Expected node count of each segment after the last step, oldest first.
  std::vector<size_t> segment_sizes;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class TrackerWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(TrackerWalk, SetsFlagsAndSegments) {
  const auto& c = GetParam();
  auto tracker = make_tracker();
  // Starting away from the origin and from time zero shows that steps are measured from the stored
  // sample.
  double x = 10000, y = -20000, t = 100;
  EXPECT_EQ(tracker.tracker_update(x, y, 0, t), kSegment);
  if (c.clear_after_first) tracker.tracker_clear();
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const auto& s = c.steps[i];
    x += s.dx;
    y += s.dy;
    t += s.dt;
    EXPECT_EQ(tracker.tracker_update(x, y, 0, t), s.flags) << "step " << i;
  }
  std::vector<size_t> sizes;
  for (const auto& seg : tracker.segments()) sizes.push_back(seg.size());
  EXPECT_EQ(sizes, c.segment_sizes);
}

// The jump and gap limits are exclusive: 20000 cm and 900 s stay in the segment, 20001 cm and 901
// s start another. The spacing limit is inclusive, so 500 cm adds a node. Tiny moves renew the
// time of the last sample, which is why 2400 s in steps of 800 s make no gap.
INSTANTIATE_TEST_SUITE_P(
    Table, TrackerWalk,
    testing::Values(WalkCase{"first_sample_starts_segment", false, {}, {1}},
                    WalkCase{"tiny_move", false, {{0.5, 0, 1, kTiny}}, {1}},
                    WalkCase{"below_spacing", false, {{300, 0, 1, kNone}}, {1}},
                    WalkCase{"spacing_measured_from_last_sample",
                             false,
                             {{300, 0, 1, kNone}, {300, 0, 1, kNone}, {300, 0, 1, kNone}},
                             {1}},
                    WalkCase{"exact_spacing_adds_node", false, {{500, 0, 1, kNode}}, {2}},
                    WalkCase{"exact_jump_stays_in_segment", false, {{20000, 0, 1, kNode}}, {2}},
                    WalkCase{"beyond_jump_starts_segment", false, {{20001, 0, 1, kSegment}}, {1, 1}},
                    WalkCase{"gap_starts_segment", false, {{100, 0, 901, kSegment}}, {1, 1}},
                    WalkCase{"exact_gap_does_not", false, {{100, 0, 900, kNone}}, {1}},
                    WalkCase{"standing_still_never_gaps",
                             false,
                             {{0.1, 0, 800, kTiny}, {0.1, 0, 800, kTiny}, {600, 0, 800, kNode}},
                             {2}},
                    WalkCase{"after_clear_node_joins_empty_segment", true, {{1000, 0, 1, kNode}}, {1}},
                    WalkCase{"after_clear_jump_replaces_empty_segment", true, {{30000, 0, 1, kSegment}}, {1}},
                    WalkCase{"after_clear_small_move_keeps_empty_segment", true, {{100, 0, 1, kNone}}, {0}}));

// A tiny move overwrites the last sample, height and time included, without pushing the old one
// into previous_sample.
TEST(Tracker, TinyMoveRefreshesLastSampleOnly) {
  auto tracker = make_tracker();
  tracker.tracker_update(0, 0, 0, 10);
  EXPECT_EQ(tracker.tracker_update(0.5, 0, 7, 20), kTiny);
  ASSERT_TRUE(tracker.last_sample());
  EXPECT_EQ(tracker.last_sample()->x, 0.5);
  EXPECT_EQ(tracker.last_sample()->z, 7);
  EXPECT_EQ(tracker.last_sample()->t, 20);
  EXPECT_FALSE(tracker.previous_sample());

  // A 300 cm step is too short for a node but does shift the samples, so the refreshed one at 0.5
  // becomes the previous.
  EXPECT_EQ(tracker.tracker_update(300.5, 0, 0, 21), kNone);
  ASSERT_TRUE(tracker.previous_sample());
  EXPECT_EQ(tracker.previous_sample()->x, 0.5);
  EXPECT_EQ(tracker.previous_sample()->t, 20);
}

TEST(Tracker, SegmentsHoldTheNodes) {
  auto tracker = make_tracker();
  tracker.tracker_update(100, 200, 0, 0);
  tracker.tracker_update(700, 200, 0, 1);
  // This lies 899300 cm from the last sample, far beyond the 20000 cm jump limit, so a second
  // segment opens.
  tracker.tracker_update(900000, 200, 0, 2);
  ASSERT_EQ(tracker.segments().size(), 2u);
  EXPECT_EQ(tracker.segments()[0], (TrailSegment{{100, 200}, {700, 200}}));
  EXPECT_EQ(tracker.segments()[1], (TrailSegment{{900000, 200}}));
}

// North is towards negative x and east towards positive y, so (-2000, 2000) gives 45 degrees. A
// step of 1999 cm is too short to give a heading.
TEST(Tracker, HeadingFollowsTheLastLongStep) {
  struct Case {
    double x, y;
    std::optional<double> heading;
  };
  for (const auto& c : std::vector<Case>{{-3000, 0, 0.0},
                                         {0, 3000, 90.0},
                                         {3000, 0, 180.0},
                                         {0, -3000, 270.0},
                                         {-2000, 2000, 45.0},
                                         {0, 1999, std::nullopt}}) {
    auto tracker = make_tracker();
    tracker.tracker_update(0, 0, 0, 0);
    tracker.tracker_update(c.x, c.y, 0, 10);
    auto h = tracker.current_heading(10);
    ASSERT_EQ(h.has_value(), c.heading.has_value()) << c.x << ", " << c.y;
    if (h) {
      EXPECT_NEAR(*h, *c.heading, 1e-9);
    }
  }
}

// The heading stays valid for 600 s after the last sample: taken at 10, it still holds at 610 and
// is gone at 611.
TEST(Tracker, HeadingLapsesAndNeedsTwoSamples) {
  auto tracker = make_tracker();
  EXPECT_FALSE(tracker.current_heading(0));
  tracker.tracker_update(0, 0, 0, 0);
  EXPECT_FALSE(tracker.current_heading(0));
  tracker.tracker_update(0, 3000, 0, 10);
  EXPECT_TRUE(tracker.current_heading(610));
  EXPECT_FALSE(tracker.current_heading(611));
}

// The offset is added to headings and bearings alike, and the result wraps into the circle: 0 - 10
// becomes 350, and due east becomes 90 - 10 = 80.
TEST(Tracker, HeadingAddsNorthOffset) {
  auto cal = default_calibration();
  cal.north_offset_deg = -10;
  MovementTracker tracker(cal, 900, 200, 5);
  tracker.tracker_update(0, 0, 0, 0);
  tracker.tracker_update(-3000, 0, 0, 1);
  EXPECT_NEAR(*tracker.current_heading(1), 350.0, 1e-9);
  auto b = tracker.bearing_to(-3000, 1000);
  ASSERT_TRUE(b);
  EXPECT_NEAR(b->bearing_deg, 80.0, 1e-9);
}

TEST(Tracker, BearingToAPoint) {
  auto tracker = make_tracker();
  EXPECT_FALSE(tracker.bearing_to(1, 1));
  tracker.tracker_update(5000, 5000, 0, 0);
  // 1000 cm along positive y is due east and 10 m away.
  auto east = tracker.bearing_to(5000, 6000);
  ASSERT_TRUE(east);
  EXPECT_NEAR(east->bearing_deg, 90.0, 1e-9);
  EXPECT_NEAR(east->distance_m, 10.0, 1e-12);
  auto south_west = tracker.bearing_to(6000, 4000);
  EXPECT_NEAR(south_west->bearing_deg, 225.0, 1e-9);
}

// The cleared trail is one empty segment rather than an empty list.
TEST(Tracker, ClearKeepsSamples) {
  auto tracker = make_tracker();
  tracker.tracker_update(0, 0, 0, 0);
  tracker.tracker_update(0, 3000, 0, 1);
  tracker.tracker_clear();
  EXPECT_EQ(tracker.segments(), TrailSegments(1));
  EXPECT_TRUE(tracker.last_sample());
  EXPECT_TRUE(tracker.current_heading(1));
}

}  // namespace
}  // namespace vo::core
