#pragma once
// Unicode text helpers shared by the parsers of user and file text.
#include <string>
#include <string_view>

namespace vo::core {

// Strips Unicode White_Space from both ends; a broken UTF-8 sequence counts as a character.
std::string_view trim_white_space(std::string_view s);

// Strict UTF-8 (no overlong forms, surrogates or values past U+10FFFF), any length.
bool valid_utf8(std::string_view s);

// Full Unicode lower-casing in the root locale.
std::string to_lower(std::string_view s);

// Full Unicode upper-casing in the root locale ("ß" becomes "SS").
std::string to_upper(std::string_view s);

// False when the text holds a control character other than tab (CR, LF and NUL among them)
// or DEL: such a value would split or cut an HTTP header it is sent in.
bool header_safe(std::string_view s);

}  // namespace vo::core
