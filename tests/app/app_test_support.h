#pragma once
// Small helpers for the application-shell tests: the shared clock, log recorder and fake
// environment, and a working-folder switch.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <map>
#include <optional>

#include "src/base/clock.h"
#include "src/base/log.h"
#include "src/platform/fake/fake_env.h"
#include "tests/support/log_recorder.h"
#include "tests/support/manual_clock.h"

namespace vo::test {

using FakeEnvironment = platform::FakeEnvironment;

// Switches the working folder for the life of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCwd() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

}  // namespace vo::test
