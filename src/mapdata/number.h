#pragma once
// The number grammar of the map sites' files: an optional sign ("+" or "-"), digits with at
// most one decimal point before, between or after them (so "5." and ".5" read, "." and
// "1.2.3" do not), an optional exponent ("e" or "E", optional sign, digits), or the words
// inf, infinity and nan in any letter case after an optional sign. Only ASCII digits count:
// a digit of another script, which the patterns' \d admits, makes the text fail. Nothing
// else may stand before or after the number.
#include <optional>
#include <string_view>

namespace vo::mapdata {

// A value too large for a double reads as an infinity, one too small as a zero of its sign.
std::optional<double> parse_number(std::string_view text);

}  // namespace vo::mapdata
