#pragma once
// Local date and time texts.
#include <cstdint>
#include <string>

namespace vo {

// "%Y-%m-%dT%H:%M:%S%:z" in whole seconds, e.g. "2026-12-27T11:22:02+01:00".
std::string local_time_text(int64_t unix_millis);
// strftime in local time of the given moment (for file names such as "trail_%Y%m%d_%H%M%S").
std::string local_time_format(int64_t unix_millis, const char* format);
// The Unix time as whole seconds, a point and three-digit milliseconds ("12.005");
// a moment before 1970 gives "0".
std::string unix_stamp_text(int64_t unix_millis);

}  // namespace vo
