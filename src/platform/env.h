#pragma once
// The process environment and the user's known folders.
//
// Known folders follow one rule for every caller: the Windows variables (APPDATA,
// LOCALAPPDATA, USERPROFILE, TEMP, TMP) are honoured when set, so Windows habits and tests
// work; otherwise the XDG base folders; then the home folder. A value that is set is taken
// unchanged, also when empty; XDG variables count only when they hold an absolute path.
// When no rule gives a folder the answer is none, and the caller falls back to the
// working folder (".") as its own rules say.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vo::platform {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value, unchanged (an empty value is a value); none when it is not set.
  virtual std::optional<std::string> get(std::string_view name) const = 0;
  // The user's home folder (HOME, else the account database); none when unknown.
  virtual std::optional<std::filesystem::path> home_dir() const = 0;
  // The system's own temporary folder when no variable names one; none when unknown.
  virtual std::optional<std::filesystem::path> system_temp_dir() const = 0;
  // The working folder; none when it cannot be determined.
  virtual std::optional<std::filesystem::path> current_dir() const = 0;
  // The full path of the running program file; none when it cannot be determined.
  virtual std::optional<std::filesystem::path> executable_path() const = 0;
};

enum class KnownFolder {
  // Base of the roaming data: APPDATA; USERPROFILE; XDG_CONFIG_HOME; home/.config.
  RoamingData,
  // Base of the local data: LOCALAPPDATA; USERPROFILE; XDG_DATA_HOME; home/.local/share.
  LocalData,
  // The user's profile folder: USERPROFILE; home.
  Profile,
  // The temporary folder: TEMP; TMP; TMPDIR; the system's temporary folder.
  Temp,
};

std::optional<std::filesystem::path> known_folder(const Environment& env, KnownFolder folder);

// The XDG folders proper, for facilities that must use the desktop's own places (the
// desktop entry of the URL scheme, the default-handler list): XDG_DATA_HOME or
// home/.local/share, XDG_CONFIG_HOME or home/.config. Windows variables play no part.
std::optional<std::filesystem::path> xdg_data_home(const Environment& env);
std::optional<std::filesystem::path> xdg_config_home(const Environment& env);

}  // namespace vo::platform
