/*
 * Answers questions about the process's surroundings from environment variables, the account
 * database and the kernel's link to the running program, giving an empty result where the system
 * has no answer.
 */
#include "src/platform/linux/env_linux.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace vo::platform {

namespace fs = std::filesystem;

std::optional<std::string> LinuxEnvironment::get(std::string_view name) const {
  // The copy supplies the terminating zero that a string_view need not have. A variable set to
  // nothing yields an empty string, not an empty optional.
  const char* v = std::getenv(std::string(name).c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<fs::path> LinuxEnvironment::home_dir() const {
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf may return -1 for "no fixed limit", hence the default size. The strings in pw point
  // into buf, so the path is copied out while buf is alive.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
    return fs::path(found->pw_dir);
  return std::nullopt;
}

std::optional<fs::path> LinuxEnvironment::system_temp_dir() const { return fs::path("/tmp"); }

std::optional<fs::path> LinuxEnvironment::current_dir() const {
  std::error_code ec;
  fs::path p = fs::current_path(ec);
  if (ec) return std::nullopt;
  return p;
}

std::optional<fs::path> LinuxEnvironment::executable_path() const {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

const Environment& system_environment() {
  static const LinuxEnvironment env;
  return env;
}

}  // namespace vo::platform
