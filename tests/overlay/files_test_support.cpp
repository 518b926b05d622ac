/*
 * Sets TZ for the whole process; POSIX signs run backwards, so UTC-2 is two hours ahead.
 */
#include "tests/overlay/files_test_support.h"

#include <cstdlib>
#include <ctime>

namespace vo::test {

void use_test_time_zone() {
  ::setenv("TZ", "UTC-2", 1);
  ::tzset();
}

}  // namespace vo::test
