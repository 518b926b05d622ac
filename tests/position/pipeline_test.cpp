/*
 * Drives samples through apply_position against a hand-driven clock and a recording shell, then
 * checks what each one leaves behind: trail file lines, position and trail events, the presence
 * hand-off and the tracker's segments. Nearly all tests share the Road fixture, whose context
 * points at the world's state and shell and whose callback collects presence calls. The table test
 * pins which kinds of move reach which output. Others cover heading expiry, disabled trails,
 * basemap calibration and refused events. The last two check that locks are free at the hand-off
 * and that parallel callers lose nothing.
 */
#include "src/position/pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

#include "src/base/json.h"
#include "tests/position/road_support.h"

namespace vo::position {
namespace {

using test::RoadWorld;

struct PresenceCall {
  double x, y;
  std::optional<double> heading;
};

struct Road : ::testing::Test {
  RoadWorld world;
  // Guards presence, because the concurrent test calls the hand-off from several threads at once.
  // Tests read the vector without it, after those threads are joined.
  std::mutex mu;
  std::vector<PresenceCall> presence;
  // Refers to world and captures this, so world has to be declared before it and the fixture must
  // outlive every call made with it.
  PositionContext ctx{*world.state, world.shell, [this](double x, double y, std::optional<double> h) {
                        std::lock_guard lock(mu);
                        presence.push_back({x, y, h});
                      }};

  // Gives the newest payload of the event. When none was emitted it records a failure and returns
  // a null value, so the caller's own checks still run instead of reading from an empty list.
  json::Value last_payload(const std::string& event) {
    auto e = world.events(event);
    EXPECT_FALSE(e.empty()) << event;
    return e.empty() ? json::Value() : *json::parse(e.back().payload_json);
  }
};

TEST_F(Road, FirstSampleWritesBreakAndPointAndAnnouncesOneNode) {
  apply_position(ctx, -231654.353, 52099.673, 1200.5);

  auto lines = world.trail_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("{\"break\":true,\"t\":\"")) << lines[0];
  // The closing brace is part of the searched text, which pins z as the last field of a point
  // line.
  EXPECT_NE(lines[1].find("\"x\":-231654.353,\"y\":52099.673,\"z\":1200.5}"), std::string::npos) << lines[1];

  // Compares the complete list, so an additional event or the reverse order fails too.
  EXPECT_EQ(world.shell.emitted_names(), (std::vector<std::string>{"position://update", "trail://changed"}));
  json::Value pos = last_payload("position://update");
  EXPECT_TRUE(pos["headingDeg"].is_null());
  EXPECT_TRUE(pos["compassKey"].is_null());
  EXPECT_NEAR(pos["px"].get<double>(), 3907.71, 0.01);
  EXPECT_NEAR(pos["py"].get<double>(), 2629.10, 0.01);
  EXPECT_TRUE(pos["inBounds"].get<bool>());

  json::Value trail = last_payload("trail://changed");
  ASSERT_EQ(trail["segmentsCm"].size(), 1u);
  ASSERT_EQ(trail["segmentsCm"][0].size(), 1u);
  EXPECT_EQ(trail["segmentsCm"][0][0][0].get<double>(), -231654.353);
  EXPECT_NEAR(trail["segmentsPx"][0][0][0].get<double>(), 3907.71, 0.01);

  ASSERT_EQ(presence.size(), 1u);
  EXPECT_EQ(presence[0].x, -231654.353);
  EXPECT_FALSE(presence[0].heading);
}

// Checks raw text, because a parsed comparison would hide key order and number format: whole
// values must be written as 150000.0, not 150000.
TEST_F(Road, PositionPayloadBytesKeepTheirOrder) {
  apply_position(ctx, 150000, 250000, 0);
  auto e = world.events("position://update");
  ASSERT_EQ(e.size(), 1u);
  EXPECT_TRUE(e[0].payload_json.starts_with("{\"xCm\":150000.0,\"yCm\":250000.0,\"zCm\":0.0,\"px\":"))
      << e[0].payload_json;
  EXPECT_TRUE(e[0].payload_json.ends_with(",\"headingDeg\":null,\"compassKey\":null,\"inBounds\":true}"))
      << e[0].payload_json;
}

// Each step moves from the last sample; the expectations are what that one sample produced.
struct Step {
  const char* what;
  double dx_cm;
  double dt_s;
  std::vector<std::string> new_lines;  // "break" / "point"
  bool trail_event;
  size_t segments_after;               // tracker segments after the step
};

TEST_F(Road, EachKindOfMoveReachesFileAndEventsAsItShould) {
  // Three metres adds a file line but no trail event, six metres adds both, so the file records
  // finer moves than the event does. A jump or a long pause puts a break before the point and
  // raises the segment count by one.
  const std::vector<Step> steps = {
      {"first sample", 0, 0, {"break", "point"}, true, 1},
      {"half a centimetre", 0.5, 1, {}, false, 1},
      {"three metres", 300, 1, {"point"}, false, 1},
      {"six metres", 600, 1, {"point"}, true, 1},
      {"jump of 300 m", 30000, 1, {"break", "point"}, true, 2},
      {"after a 901 s pause, 1 m", 100, 901, {"break", "point"}, true, 3},
  };
  // Running position across the rows: 100000, 100000.5, 100300.5, 100900.5, 130900.5, 131000.5.
  // Reordering or removing a row changes what the later ones start from.
  double x = 100000;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // The world accumulates over the whole table, so each row compares growth since these counts
    // rather than totals.
    size_t lines_before = world.trail_lines().size();
    size_t trail_before = world.events("trail://changed").size();
    size_t updates_before = world.events("position://update").size();
    size_t presence_before = presence.size();

    world.clock.advance(s.dt_s);
    x += s.dx_cm;
    apply_position(ctx, x, 200000, 50);

    auto lines = world.trail_lines();
    // Has to stop the test on a mismatch, since the loop below indexes lines by the expected
    // count.
    ASSERT_EQ(lines.size() - lines_before, s.new_lines.size());
    for (size_t i = 0; i < s.new_lines.size(); ++i) {
      const std::string& line = lines[lines_before + i];
      EXPECT_EQ(line.starts_with("{\"break\":true"), s.new_lines[i] == "break") << line;
    }
    EXPECT_EQ(world.events("trail://changed").size() - trail_before, s.trail_event ? 1u : 0u);
    // Even the half-centimetre move, which writes nothing to the file, must yield one position
    // update and one presence call.
    EXPECT_EQ(world.events("position://update").size() - updates_before, 1u);
    EXPECT_EQ(presence.size() - presence_before, 1u);
    EXPECT_EQ(world.state->position.with([](auto& t) { return t.segments().size(); }), s.segments_after);
    if (s.trail_event) {
      json::Value trail = last_payload("trail://changed");
      EXPECT_EQ(trail["segmentsCm"].size(), s.segments_after);
      EXPECT_EQ(trail["segmentsPx"].size(), s.segments_after);
    }
  }
}

TEST_F(Road, HeadingAppearsAfterALongStepAndLapsesAfterTenMinutes) {
  apply_position(ctx, 0, 0, 0);
  world.clock.advance(2);
  // Growing y means east: from (0, 0) to (0, 3000) the heading is 90 degrees.
  apply_position(ctx, 0, 3000, 0);  // 30 m east
  json::Value pos = last_payload("position://update");
  EXPECT_NEAR(pos["headingDeg"].get<double>(), 90.0, 1e-9);
  EXPECT_EQ(pos["compassKey"], "dir.E");
  ASSERT_EQ(presence.size(), 2u);
  ASSERT_TRUE(presence[1].heading);
  EXPECT_NEAR(*presence[1].heading, 90.0, 1e-9);

  // No new sample arrives from here on, so the heading's age is judged when the position is read.
  // At exactly 600 s it is still given, at 601 s it is gone, while the coordinates stay.
  world.clock.advance(600);
  auto now = get_current_position(*world.state);
  ASSERT_TRUE(now);
  EXPECT_TRUE(now->heading_deg);
  world.clock.advance(1);
  now = get_current_position(*world.state);
  ASSERT_TRUE(now);
  EXPECT_FALSE(now->heading_deg);
  EXPECT_FALSE(now->compass_key);
  EXPECT_EQ(now->y_cm, 3000);
}

TEST_F(Road, CurrentPositionIsNoneBeforeTheFirstSampleAndChangesNothing) {
  EXPECT_FALSE(get_current_position(*world.state));
  EXPECT_FALSE(current_position_json(*world.state));
  apply_position(ctx, 150000, 250000, 3000);
  // Drops the events of the sample itself, so the empty list below proves that reading emits
  // nothing. The two trail lines are likewise just those of the sample.
  world.shell.clear_emitted();
  auto json = current_position_json(*world.state);
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["zCm"], 3000.0);
  EXPECT_TRUE(world.shell.emitted().empty());
  EXPECT_EQ(world.trail_lines().size(), 2u);
}

TEST(RoadTrailsOff, NoFileButEventsAndPresenceAsUsual) {
  RoadWorld world(R"({"trail":{"enabled":false}})");
  int presence = 0;
  PositionContext ctx{*world.state, world.shell, [&](double, double, std::optional<double>) { ++presence; }};
  apply_position(ctx, 100000, 200000, 0);
  // Ten metres further on, which is enough for a second trail event even though no file is kept.
  apply_position(ctx, 101000, 200000, 0);
  EXPECT_FALSE(std::filesystem::exists(world.trails()));
  EXPECT_EQ(world.events("position://update").size(), 2u);
  EXPECT_EQ(world.events("trail://changed").size(), 2u);
  EXPECT_EQ(presence, 2);
}

TEST(RoadBasemap, VornmapsSourceProjectsWithItsOwnCalibration) {
  RoadWorld world(R"({"map":{"basemap":"vornmaps_dark"}})");
  // The presence hand-off is left empty here, and the sample must still go through.
  PositionContext ctx{*world.state, world.shell, {}};
  // The same world point is used in the default-frame test below. This calibration puts it at
  // about (772.81, 2484.85), inside the image, and the default one at about (2289.89, 8514.08),
  // outside it.
  apply_position(ctx, 608519.832, -178543.339, 0);
  json::Value pos = *json::parse(world.events("position://update").at(0).payload_json);
  EXPECT_NEAR(pos["px"].get<double>(), 772.81, 0.01);
  EXPECT_NEAR(pos["py"].get<double>(), 2484.85, 0.01);
  EXPECT_TRUE(pos["inBounds"].get<bool>());
  json::Value trail = *json::parse(world.events("trail://changed").at(0).payload_json);
  EXPECT_NEAR(trail["segmentsPx"][0][0][0].get<double>(), 772.81, 0.01);
}

TEST_F(Road, OutsideTheDefaultFrameIsUnclampedAndOutOfBounds) {
  apply_position(ctx, 608519.832, -178543.339, 0);
  json::Value pos = last_payload("position://update");
  EXPECT_NEAR(pos["px"].get<double>(), 2289.89, 0.01);
  EXPECT_NEAR(pos["py"].get<double>(), 8514.08, 0.01);
  EXPECT_FALSE(pos["inBounds"].get<bool>());
}

TEST_F(Road, RefusedEventsAreLoggedAndTheRoadGoesOn) {
  test::LogRecorder logs;
  world.shell.set_fail_emit(true);
  apply_position(ctx, 100000, 200000, 0);
  EXPECT_EQ(world.trail_lines().size(), 2u);
  EXPECT_EQ(presence.size(), 1u);
  auto warnings = logs.messages(log::Level::Warn, "vaelmor_overlay_lib::events");
  // One warning for each event shows that the trail event is still attempted after the position
  // event was refused.
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "emit position://update failed: emit refused");
  EXPECT_EQ(warnings[1], "emit trail://changed failed: emit refused");
}

TEST_F(Road, SampleTimeNeverRunsBackBeforeTheState) {
  world.clock.advance(12.5);
  EXPECT_DOUBLE_EQ(sample_time(*world.state), 12.5);
  // Leaves the clock 87.5 s before the state's start (12.5 - 100), where the sample time must be 0
  // rather than negative.
  world.clock.advance(-100);
  EXPECT_EQ(sample_time(*world.state), 0.0);
}

// By the time the position is handed on, the pipeline holds none of the state's locks.
TEST(RoadLocks, AllReleasedBeforeThePresenceHandOff) {
  RoadWorld world;
  int checked = 0;
  PositionContext ctx{*world.state, world.shell, [&](double, double, std::optional<double>) {
                        // Takes the three locks from a second thread. If the pipeline still held
                        // one of them, that thread would block and the wait below would time out
                        // instead of reporting ready.
                        auto other = std::async(std::launch::async, [&] {
                          world.state->settings.copy();
                          world.state->position.with([](auto&) {});
                          world.state->trail_writer.with([](auto&) {});
                        });
                        EXPECT_EQ(other.wait_for(std::chrono::seconds(5)), std::future_status::ready);
                        other.wait();
                        ++checked;
                      }};
  apply_position(ctx, 100000, 200000, 0);
  // Proves the callback ran; without this the check inside it could be skipped unnoticed.
  EXPECT_EQ(checked, 1);
}

// All threads share one context. Their x values are distinct multiples of 50000 cm, so whatever
// order the samples arrive in, neighbours are at least 500 m apart and the totals do not depend on
// scheduling.
TEST_F(Road, ConcurrentSourcesKeepEveryLineWholeAndEveryEvent) {
  constexpr int kThreads = 4, kSamples = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      // Every sample lies more than 200 m from any other, so each one starts a segment.
      for (int i = 0; i < kSamples; ++i) apply_position(ctx, (t * kSamples + i) * 50000.0, -100000.0, 0);
    });
  }
  for (auto& th : threads) th.join();

  auto lines = world.trail_lines();
  // A break and a point for each of the 4 * 50 samples make 400 lines. Lines mixed together by two
  // writers would fail to parse below.
  ASSERT_EQ(lines.size(), 2u * kThreads * kSamples);
  for (const auto& line : lines) EXPECT_TRUE(json::parse(line).has_value()) << line;
  EXPECT_EQ(world.events("position://update").size(), size_t{kThreads * kSamples});
  EXPECT_EQ(world.events("trail://changed").size(), size_t{kThreads * kSamples});
  EXPECT_EQ(presence.size(), size_t{kThreads * kSamples});
  EXPECT_EQ(world.state->position.with([](auto& t) { return t.segments().size(); }), size_t{kThreads * kSamples});
}

}  // namespace
}  // namespace vo::position
