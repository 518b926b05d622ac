/*
 * Derives the program's per-user paths from a roaming and a local base, and creates the folders on
 * request. The path functions build on one another, so a change to a base moves everything below
 * it: with no local folder known, the logs path is "./VaelmorCorvanOverlay/logs". Only
 * ensure_app_dirs creates anything here, so it has to succeed before other code counts on the
 * folders.
 */
#include "src/app/data_dirs.h"

#include <fmt/format.h>

#include "src/app/boot_log.h"

namespace vo::app {
namespace fs = std::filesystem;

fs::path roaming_base(const platform::Environment& env) {
  return platform::known_folder(env, platform::KnownFolder::RoamingData).value_or(fs::path("."));
}
fs::path local_base(const platform::Environment& env) {
  return platform::known_folder(env, platform::KnownFolder::LocalData).value_or(fs::path("."));
}

// Unlike local_base this does not fall back to ".", so a caller can tell that no folder is known.
std::optional<fs::path> local_app_data_base(const platform::Environment& env) {
  if (auto v = env.get("LOCALAPPDATA")) return fs::path(*v);
  return platform::xdg_data_home(env);
}

fs::path roaming_data_dir(const platform::Environment& env) { return roaming_base(env) / kProductFolder; }
fs::path local_data_dir(const platform::Environment& env) { return local_base(env) / kProductFolder; }
fs::path logs_dir(const platform::Environment& env) { return local_data_dir(env) / "logs"; }
fs::path cache_dir(const platform::Environment& env) { return local_data_dir(env) / "cache"; }
fs::path basemap_dir(const platform::Environment& env) { return local_data_dir(env) / "basemap" / "vornmaps"; }
fs::path trails_dir(const platform::Environment& env) { return roaming_data_dir(env) / "trails"; }
fs::path settings_file(const platform::Environment& env) { return roaming_data_dir(env) / "settings.json"; }
// Starts from the roaming base, not roaming_data_dir, as the file lies in another program's
// folder, which ensure_app_dirs does not create.
fs::path shared_hotkeys_file(const platform::Environment& env) { return roaming_base(env) / "VaelmorOverlay" / "hotkeys.json"; }

fs::path game_user_settings_path(const platform::Environment& env) {
  return local_base(env) / "Vaelmor" / "Saved" / "Config" / "WindowsClient" / "GameUserSettings.ini";
}

std::expected<void, std::string> ensure_app_dirs(const platform::Environment& env) {
  const fs::path roaming = roaming_data_dir(env);
  const fs::path local = local_data_dir(env);
  // The product folders precede their sub-folders, so an error there names the product folder
  // itself. Folders made before a failure stay.
  for (const fs::path& dir : {roaming, local, local / "logs", local / "cache", local / "basemap", roaming / "trails"}) {
    std::error_code ec;
    // The text names the folder: it is what the fatal start-up box shows the user.
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(fmt::format("{}: {}", dir.string(), ec.message()));
    // create_directories succeeds silently on an existing non-folder in some cases; check.
    if (!fs::is_directory(dir, ec))
      return std::unexpected(fmt::format("{}: {}", dir.string(), std::make_error_code(std::errc::not_a_directory).message()));
  }
  return {};
}

}  // namespace vo::app
