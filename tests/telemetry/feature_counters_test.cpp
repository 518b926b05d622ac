/*
 * Checks the counters that turn a feature name into a slot and add one to it. A table pins names
 * to slot numbers, so a reordering of slots fails here; the other tests cover names without a
 * slot, wrap-around and bumps from several threads. The unknown-name test also reads the log,
 * through a sink it installs before the bump and removes right after it.
 */
#include "src/telemetry/feature_counters.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/base/log.h"

namespace vo::telemetry {
namespace {

struct SlotCase {
  const char* name;
  size_t slot;
};

class FeatureSlotTest : public ::testing::TestWithParam<SlotCase> {};

TEST_P(FeatureSlotTest, BumpIncreasesOnlyItsOwnSlot) {
  const auto& c = GetParam();
  EXPECT_EQ(feature_slot(c.name), c.slot);
  FeatureCounters counters;
  bump_feature_counter(counters, c.name);
  bump_feature_counter(counters, c.name);
  // Two bumps must give 2 in the named slot and 0 elsewhere, so a name that lands in a neighbour's
  // slot fails as well.
  for (size_t i = 0; i < kFeatureSlotCount; ++i) EXPECT_EQ(counters.value(i), i == c.slot ? 2u : 0u) << i;
}

INSTANTIATE_TEST_SUITE_P(AllSlots, FeatureSlotTest,
                         ::testing::Values(SlotCase{"fullmap_open", 0}, SlotCase{"minimap_toggle", 1},
                                           SlotCase{"waypoint_add", 2}, SlotCase{"waypoint_delete", 3},
                                           SlotCase{"trail_view", 4}, SlotCase{"layer_toggle", 5},
                                           SlotCase{"basemap_change", 6}, SlotCase{"vornpilot_login", 7},
                                           SlotCase{"vornpilot_garage", 8}, SlotCase{"dino_tab_open", 9},
                                           SlotCase{"guide_open", 10}, SlotCase{"settings_open", 11},
                                           SlotCase{"hotkey_used", 12}, SlotCase{"quests_open", 13},
                                           SlotCase{"coord_resolve", 14}, SlotCase{"data_fetch", 15},
                                           SlotCase{"donate_open", 16}, SlotCase{"language_switch", 17}));

struct Captured {
  std::mutex mu;
  std::vector<log::Record> records;
};

// The sink gets its Captured through the untyped pointer, so that object must live for as long as
// the sink is installed.
void capture(const log::Record& r, void* user) {
  auto* c = static_cast<Captured*>(user);
  std::lock_guard lock(c->mu);
  c->records.push_back(r);
}

TEST(FeatureCounters, UnknownNamesChangeNothingAndLogAtDebug) {
  // Near misses: other case, one letter short, a trailing space, nothing at all, a known name with
  // a suffix. Matching must be exact and cover the whole name.
  const std::vector<std::string> unknown = {"Fullmap_open", "FULLMAP_OPEN", "fullmap_ope", "fullmap_open ",
                                            "",             "no_such_feature", "vornpilot_garage_x"};
  for (const auto& name : unknown) {
    SCOPED_TRACE(name);
    Captured cap;
    log::set_test_sink(&capture, &cap);
    FeatureCounters counters;
    bump_feature_counter(counters, name);
    // Removed before the assertions: a failing ASSERT returns from the test and would leave the
    // sink pointing at a dead cap.
    log::set_test_sink(nullptr, nullptr);
    EXPECT_FALSE(feature_slot(name).has_value());
    for (size_t i = 0; i < kFeatureSlotCount; ++i) EXPECT_EQ(counters.value(i), 0u);
    ASSERT_EQ(cap.records.size(), 1u);
    EXPECT_EQ(cap.records[0].level, log::Level::Debug);
    EXPECT_EQ(cap.records[0].target, "vaelmor_overlay_lib::telemetry::counters");
    EXPECT_EQ(cap.records[0].message, "telemetry: unknown feature slot " + name);
  }
}

TEST(FeatureCounters, CounterWrapsAroundAt32Bits) {
  FeatureCounters counters;
  // Slot 5 belongs to layer_toggle; 0xFFFFFFFF plus one is 0 modulo 2^32.
  counters.set_for_test(5, 0xFFFFFFFFu);
  bump_feature_counter(counters, "layer_toggle");
  EXPECT_EQ(counters.value(5), 0u);
}

TEST(FeatureCounters, ConcurrentBumpsAreAllCounted) {
  FeatureCounters counters;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) bump_feature_counter(counters, "hotkey_used");
    });
  }
  // The sum, 8 threads times 5000 bumps, is complete only after the joins.
  for (auto& t : threads) t.join();
  EXPECT_EQ(counters.value("hotkey_used"), 40000u);
}

}  // namespace
}  // namespace vo::telemetry
