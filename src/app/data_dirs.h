#pragma once
// The two per-user data folders and their fixed sub-folders.
//
// Roaming (settings, waypoints, trails) and local (logs, caches, map data, protected files,
// telemetry state), each the product folder inside the platform's roaming or local data
// base (the Windows variables when set, then XDG, then the home folder), or inside the
// working folder when none is known. Paths are computed afresh at every call; nothing is
// cached or created.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "src/platform/env.h"

namespace vo::app {

std::filesystem::path roaming_base(const platform::Environment& env);
std::filesystem::path local_base(const platform::Environment& env);
// The local application-data folder proper (LOCALAPPDATA, else the XDG data folder), or
// none when nothing names it; the boot log's third candidate lies there.
std::optional<std::filesystem::path> local_app_data_base(const platform::Environment& env);

std::filesystem::path roaming_data_dir(const platform::Environment& env);
std::filesystem::path local_data_dir(const platform::Environment& env);
std::filesystem::path logs_dir(const platform::Environment& env);
std::filesystem::path cache_dir(const platform::Environment& env);
// Imagery of the vornmaps site: "basemap/vornmaps" in the local folder.
std::filesystem::path basemap_dir(const platform::Environment& env);
std::filesystem::path trails_dir(const platform::Environment& env);

// "settings.json" in the roaming folder.
std::filesystem::path settings_file(const platform::Environment& env);
// The sibling overlay program's "hotkeys.json": its folder "VaelmorOverlay" in the roaming base.
std::filesystem::path shared_hotkeys_file(const platform::Environment& env);
// The game's own settings file below the local base.
std::filesystem::path game_user_settings_path(const platform::Environment& env);

// Creates roaming, local, local/logs, local/cache, local/basemap and roaming/trails, in that
// order, with missing parents; stops at the first failure and returns "{folder}: {reason}".
std::expected<void, std::string> ensure_app_dirs(const platform::Environment& env);

}  // namespace vo::app
