#include "src/updater/launcher.h"

#include <system_error>

#include "src/platform/launch.h"

namespace vo::updater {

std::expected<void, std::string> PosixLauncher::start_detached(const std::filesystem::path& program) {
  // The process ends right after: nobody is left to reap the child, and nobody needs to.
  // A bare name is the file here, never one found in PATH.
  std::string path = program.string();
  if (path.find('/') == std::string::npos) path = "./" + path;
  return platform::launch_detached({path}, {.keep_stdin = true, .new_session = true, .reap = false});
}

std::expected<std::filesystem::path, std::string> current_program_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return p;
}

}  // namespace vo::updater
