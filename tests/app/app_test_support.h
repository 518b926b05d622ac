#pragma once
// Small helpers for the application-shell tests: a hand-driven clock, a log recorder and a
// working-folder switch.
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
#include "src/platform/env.h"

namespace vo::test {

class ManualClock final : public Clock {
 public:
  double monotonic_seconds() override { return mono_.load(); }
  int64_t unix_millis() override { return unix_ms_.load(); }
  void sleep_for(std::chrono::milliseconds d) override { advance(std::chrono::duration<double>(d).count()); }
  void set(double seconds) { mono_.store(seconds); }
  void advance(double seconds) { mono_.store(mono_.load() + seconds); }
  void set_unix_millis(int64_t ms) { unix_ms_.store(ms); }

 private:
  std::atomic<double> mono_{1000.0};
  std::atomic<int64_t> unix_ms_{1'700'000'000'000};
};

// A made-up environment: variables, and optionally a home, system temporary folder, working
// folder and program path.
class FakeEnvironment final : public platform::Environment {
 public:
  FakeEnvironment() = default;
  explicit FakeEnvironment(std::map<std::string, std::string> vars) : vars(std::move(vars)) {}
  std::optional<std::string> get(std::string_view name) const override {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::filesystem::path> home_dir() const override { return home; }
  std::optional<std::filesystem::path> system_temp_dir() const override { return system_temp; }
  std::optional<std::filesystem::path> current_dir() const override { return cwd; }
  std::optional<std::filesystem::path> executable_path() const override { return exe; }

  std::map<std::string, std::string> vars;
  std::optional<std::filesystem::path> home;
  std::optional<std::filesystem::path> system_temp;
  std::optional<std::filesystem::path> cwd;
  std::optional<std::filesystem::path> exe;
};

// Records every log record while alive.
class LogRecorder {
 public:
  LogRecorder() { log::set_test_sink(&LogRecorder::sink, this); }
  ~LogRecorder() { log::set_test_sink(nullptr, nullptr); }
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  std::vector<log::Record> records() {
    std::lock_guard lock(mu_);
    return records_;
  }
  // Messages of the given level and target.
  std::vector<std::string> messages(log::Level level, const std::string& target) {
    std::vector<std::string> out;
    for (auto& r : records())
      if (r.level == level && r.target == target) out.push_back(r.message);
    return out;
  }

 private:
  static void sink(const log::Record& r, void* user) {
    auto* self = static_cast<LogRecorder*>(user);
    std::lock_guard lock(self->mu_);
    self->records_.push_back(r);
  }
  std::mutex mu_;
  std::vector<log::Record> records_;
};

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
