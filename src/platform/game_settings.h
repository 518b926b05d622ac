#pragma once
// The game's display mode, read from its own settings file (GameUserSettings.ini).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace vo::platform {

// The value of the first line whose key (trimmed, exact case) is "FullscreenMode", read as
// a decimal 32-bit integer with an optional sign; none when that value is not such a number
// or no line has the key. Section headers play no part.
std::optional<int32_t> fullscreen_mode_from_text(std::string_view ini_text);
// The same for the file; none when it is missing, unreadable or not valid UTF-8.
std::optional<int32_t> read_fullscreen_mode(const std::filesystem::path& ini_path);

}  // namespace vo::platform
