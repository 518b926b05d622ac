#pragma once
// Deep links: the URLs of the program's scheme among a launch's arguments. (The desktop
// entry that hands such links to the program is the desktop layer's: platform::Desktop.)
#include <string>
#include <string_view>
#include <vector>

namespace vo::shell {

// The arguments that are URLs of `scheme` ("scheme:..."; the scheme compared without case).
std::vector<std::string> deep_link_urls(const std::vector<std::string>& args, std::string_view scheme);

}  // namespace vo::shell
