#pragma once
// Keys that recognise the same name under slightly different spellings (map routes, species
// and character names).
#include <string>
#include <string_view>

namespace vo::core {

// Appends to `out` each ASCII letter (turned to lower case) and ASCII digit of `text`, in
// order; every other character, any byte of a multi-byte character included, is dropped.
void normalize_name_key(std::string_view text, std::string& out);

}  // namespace vo::core
