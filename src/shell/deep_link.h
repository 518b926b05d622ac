#pragma once
// Deep links: the URLs of the program's scheme among a launch's arguments, and the desktop
// entry through which the desktop hands such links to the program.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/shell/shell.h"

namespace vo::shell {

// The arguments that are URLs of `scheme` ("scheme:..."; the scheme compared without case).
std::vector<std::string> deep_link_urls(const std::vector<std::string>& args, std::string_view scheme);

// The text of the desktop entry that declares the program the handler of `scheme`.
// The program path is quoted as desktop entries require; the link arrives as one argument (%u).
std::string desktop_entry_text(std::string_view name, const std::filesystem::path& program, std::string_view scheme);

// Writes "<data_home>/applications/<file_name>" and makes it the default handler of the
// scheme through xdg-mime, started directly (no shell). `data_home` is XDG_DATA_HOME.
Result register_scheme_handler(const std::filesystem::path& data_home, std::string_view file_name,
                               std::string_view name, const std::filesystem::path& program, std::string_view scheme);

// Starts a program with arguments, without a shell, and does not wait for it.
Result spawn_detached(const std::vector<std::string>& argv);

}  // namespace vo::shell
