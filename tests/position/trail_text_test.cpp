/*
 * Checks that a TrailText kept across calls returns exactly the text of a fresh encoding, first
 * through a table of hand-made changes and then along a random walk of a real tracker.
 */
#include "src/position/trail_text.h"

#include <gtest/gtest.h>

#include <random>

#include "src/position/payloads.h"

namespace vo::position {
namespace {

// The text made from scratch, which the kept text must always equal.
std::string from_scratch(const core::TrailSegments& s, const core::RawCalibration& c) {
  return trail_payload_text(build_trail_payload(s, c));
}

TEST(TrailText, EqualsTheWholeEncodingThroughEveryKindOfChange) {
  struct Step {
    const char* what;
    core::TrailSegments segments;
    core::MapSource source = core::MapSource::Quarlen;
  };
  const std::vector<Step> steps = {
      {"empty", {}},
      {"one empty segment", {{}}},
      {"first node", {{{1, 2}}}},
      {"second node", {{{1, 2}, {3.5, -4}}}},
      {"new segment", {{{1, 2}, {3.5, -4}}, {{10, 20}}}},
      {"empty open segment", {{{1, 2}, {3.5, -4}}, {{10, 20}}, {}}},
      {"empty one replaced", {{{1, 2}, {3.5, -4}}, {{10, 20}}, {{7, 7}}}},
      {"grows", {{{1, 2}, {3.5, -4}}, {{10, 20}}, {{7, 7}, {8, 8}}}},
      {"other basemap", {{{1, 2}, {3.5, -4}}, {{10, 20}}, {{7, 7}, {8, 8}}}, core::MapSource::VornmapsDark},
      {"back again", {{{1, 2}, {3.5, -4}}, {{10, 20}}, {{7, 7}, {8, 8}, {9, 9}}}},
      {"cleared", {{}}},
      {"same count, other nodes", {{{5, 5}}}},
      {"closed segment changed", {{{6, 5}}, {{1, 1}}}},
      {"shorter", {{{6, 5}}}},
      {"first node differs, same last", {{{0, 0}, {6, 5}}}},
  };
  // Lives through all rows, so each tests the change from the row before and their order matters.
  // In "closed segment changed" the first node goes from (5, 5) to (6, 5) while a second segment
  // opens, so reusing the old first segment would show.
  TrailText kept;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const core::RawCalibration& cal = core::calibration_for_source(s.source);
    EXPECT_EQ(kept.text(s.segments, cal), from_scratch(s.segments, cal));
  }
}

TEST(TrailText, FollowsATrackerOnALongWalk) {
  core::MovementTracker tracker(core::default_calibration(), 900, 200, 5);
  TrailText kept;
  // The fixed seed repeats the same walk on each run, so a reported sample number can be
  // reproduced.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> step(-900, 900);
  double x = 100000, y = 200000, t = 0;
  for (int i = 0; i < 3000; ++i) {
    x += step(rng);
    y += step(rng);
    t += 1;
    if (i % 500 == 499) x += 50000;  // a far jump: a new segment
    // Clears at samples 1299 and 2599, just before the update, so the kept text first meets the
    // emptied trail together with its next node.
    if (i % 1300 == 1299) tracker.tracker_clear();
    core::UpdateFlags f = tracker.tracker_update(x, y, 0, t);
    if (!f.node_added) continue;
    ASSERT_EQ(kept.text(tracker.segments(), core::default_calibration()),
              from_scratch(tracker.segments(), core::default_calibration()))
        << "sample " << i;
  }
}

}  // namespace
}  // namespace vo::position
