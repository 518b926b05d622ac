#pragma once
// The program's own version and the comparison of version texts.
#include <cstdint>
#include <string_view>
#include <vector>

namespace vo::updater {

inline constexpr std::string_view kCurrentVersion = "0.2.40";

// Trims Unicode white space, drops every leading lower-case "v", splits at ".", keeps each piece that is an
// unsigned 32-bit decimal number (optional "+", digits only); other pieces are skipped.
std::vector<uint32_t> parse_version(std::string_view text);

// True when `a` is older than `b`; missing positions count as 0.
bool version_less(std::string_view a, std::string_view b);

}  // namespace vo::updater
