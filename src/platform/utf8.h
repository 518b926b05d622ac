#pragma once
// UTF-8 checks for text that arrives from outside (the clipboard, the game's files).
#include <string>
#include <string_view>

namespace vo::platform {

// The bytes read as UTF-8, each byte that does not begin a valid sequence becoming U+FFFD.
std::string sanitize_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace vo::platform
