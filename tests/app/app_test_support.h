#pragma once
// Small helpers for the application-shell tests: the hand-driven clock, the log recorder,
// the fake environment, temporary folders and the working-folder switch.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/base/clock.h"
#include "src/base/log.h"
#include "src/platform/fake/fake_env.h"
#include "tests/support/log_recorder.h"
#include "tests/support/manual_clock.h"
#include "tests/support/temp_dir.h"

namespace vo::test {

using FakeEnvironment = platform::FakeEnvironment;

}  // namespace vo::test
