#pragma once
// Small helpers shared by the trail and waypoint file tests; their clock is the hand-driven
// one pinned to a wall-clock moment, their log capture the shared recorder.
#include <cstdint>

#include "tests/support/log_recorder.h"
#include "tests/support/manual_clock.h"

namespace vo::test {

// 2025-05-01 18:15:07 UTC, shown as 20:15:07+02:00 with the test time zone.
inline constexpr int64_t kMay1st = 1746123307000;

// Fixes the local time zone to UTC+2 for the whole test program.
void use_test_time_zone();

}  // namespace vo::test
