#include "src/updater/launcher.h"

#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

extern char** environ;

namespace vo::updater {

std::expected<void, std::string> PosixLauncher::start_detached(const std::filesystem::path& program) {
  posix_spawnattr_t attr;
  if (int rc = posix_spawnattr_init(&attr); rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  return {};
}

std::expected<std::filesystem::path, std::string> current_program_path() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return p;
}

}  // namespace vo::updater
