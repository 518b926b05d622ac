#pragma once
// The real process environment: getenv, the account database, /proc/self/exe.
#include "src/platform/env.h"
#include "src/platform/session.h"

namespace vo::platform {

class LinuxEnvironment : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override;
  std::optional<std::filesystem::path> home_dir() const override;
  std::optional<std::filesystem::path> system_temp_dir() const override;
  std::optional<std::filesystem::path> current_dir() const override;
  std::optional<std::filesystem::path> executable_path() const override;
};

// The one real environment of the process.
}  // namespace vo::platform
