#pragma once
// Chooses the backend: the headless shell for "--shell headless", for "--serve PORT", or
// when there is no display (neither DISPLAY nor WAYLAND_DISPLAY); the GTK shell otherwise.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/shell/shell.h"

namespace vo::shell {

struct ShellChoice {
  std::string backend;             // "gtk" or "headless"
  std::optional<int> serve_port;   // headless only: serve the pages on 127.0.0.1:PORT (0: any free port)
};

// Reads "--shell NAME" / "--shell=NAME" and "--serve PORT" / "--serve=PORT" among the
// arguments (the program path may be among them; other arguments are left alone).
// `display` tells whether a display is available.
std::expected<ShellChoice, std::string> parse_shell_args(const std::vector<std::string>& args, bool display);
bool display_available();
// The arguments without the shell's own options.
std::vector<std::string> without_shell_args(const std::vector<std::string>& args);

// nullptr when the arguments are wrong (the error is written to standard error). When the
// GTK shell cannot start, the headless shell is used and a warning logged.
std::unique_ptr<Shell> make_shell(const std::vector<std::string>& args);

}  // namespace vo::shell
