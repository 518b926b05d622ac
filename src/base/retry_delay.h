#pragma once
// The pause before the next try of a write that failed (a full disk, a folder that went
// read-only): two seconds after the first failure, doubling with each further one, at most a
// minute, so a change waits in memory until the disk takes it without the retries costing
// anything meanwhile.
#include <algorithm>

namespace vo {

inline constexpr double kFirstRetrySeconds = 2.0;
inline constexpr double kLongestRetrySeconds = 60.0;

// `failures`: the failed tries in a row so far, at least 1.
inline double retry_delay_seconds(int failures) {
  double d = kFirstRetrySeconds;
  for (int i = 1; i < failures && d < kLongestRetrySeconds; ++i) d *= 2;
  return std::min(d, kLongestRetrySeconds);
}

}  // namespace vo
