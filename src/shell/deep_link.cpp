/*
 * Picks out of a launch's arguments those that start with the given scheme and a colon, unchanged
 * and in their order.
 */
#include "src/shell/deep_link.h"

#include <cctype>

namespace vo::shell {

std::vector<std::string> deep_link_urls(const std::vector<std::string>& args, std::string_view scheme) {
  std::vector<std::string> out;
  if (scheme.empty()) return out;
  for (const auto& a : args) {
    // The length test comes first, so that reading the character behind the scheme stays in range.
    if (a.size() <= scheme.size() || a[scheme.size()] != ':') continue;
    bool same = true;
    for (size_t i = 0; i < scheme.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(a[i])) == std::tolower(static_cast<unsigned char>(scheme[i]));
    if (same) out.push_back(a);
  }
  return out;
}

}  // namespace vo::shell
