/*
 * Turns Unix milliseconds into text, using the C library's local time zone except for the plain
 * stamp.
 */
#include "src/base/time_text.h"

#include <fmt/format.h>

#include <ctime>

namespace vo {
namespace {

std::tm local_tm(int64_t unix_millis) {
  // Rounds down before 1970 too: -1 gives (-1 - 999) / 1000 = -1, where plain division would give
  // 0.
  std::time_t secs = static_cast<std::time_t>(unix_millis >= 0 ? unix_millis / 1000 : (unix_millis - 999) / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  return tm;
}

}  // namespace

std::string local_time_format(int64_t unix_millis, const char* format) {
  std::tm tm = local_tm(unix_millis);
  char buf[128];
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  // strftime returns 0 when the result does not fit the buffer, which gives an empty text.
  return std::string(buf, n);
}

std::string local_time_text(int64_t unix_millis) {
  std::tm tm = local_tm(unix_millis);
  char buf[64];
  size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  long off = tm.tm_gmtoff;
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  // An offset of -12600 seconds has become '-' and 12600 here: 12600 / 3600 = 3 and 1800 / 60 =
  // 30, so "-03:30".
  return fmt::format("{}{}{:02}:{:02}", std::string_view(buf, n), sign, off / 3600, (off % 3600) / 60);
}

std::string unix_stamp_text(int64_t unix_millis) {
  if (unix_millis < 0) return "0";
  return fmt::format("{}.{:03}", unix_millis / 1000, unix_millis % 1000);
}

}  // namespace vo
