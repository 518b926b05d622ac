/*
 * Looks for a graphics device by the names of the entries in a device directory; nothing is
 * opened.
 */
#include "src/shell/gpu_device.h"

#include <cctype>
#include <string>
#include <system_error>

namespace vo::shell {
namespace {

// `name` is `prefix` and a number.
bool numbered(const std::string& name, std::string_view prefix) {
  // At least one digit must follow: `nvidia0` passes, `nvidia` and `nvidiactl` do not.
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  for (size_t i = prefix.size(); i < name.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

bool holds(const std::filesystem::path& dir, std::string_view prefix) {
  std::error_code ec;
  // With error codes in place of exceptions, a missing or unreadable directory simply counts as
  // holding no device.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (numbered(it->path().filename().string(), prefix)) return true;
  return false;
}

}  // namespace

bool gpu_device_present(const std::filesystem::path& dev) { return holds(dev / "dri", "renderD") || holds(dev, "nvidia"); }

}  // namespace vo::shell
