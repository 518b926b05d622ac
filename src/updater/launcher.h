#pragma once
// Starting the installed program as a new, detached process.
#include <expected>
#include <filesystem>
#include <string>

namespace vo::updater {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts `program` with no arguments, not waited for. The error is the system's text.
  virtual std::expected<void, std::string> start_detached(const std::filesystem::path& program) = 0;
};

// posix_spawn without a shell, in a session of its own, with this process's environment.
class PosixLauncher : public Launcher {
 public:
  std::expected<void, std::string> start_detached(const std::filesystem::path& program) override;
};

// The running program's own file (/proc/self/exe).
std::expected<std::filesystem::path, std::string> current_program_path();

}  // namespace vo::updater
