/*
 * Picks and builds the shell backend from the command line and the display environment.
 * `make_shell` passes what `display_available` finds to `parse_shell_args`, then starts the GTK
 * shell or builds the headless one. `without_shell_args` scans for the same two options on its
 * own, so a change to their spelling must be made in both places.
 */
#include "src/shell/shell_factory.h"

#include <charconv>
#include <cstdlib>
#include <iostream>

#include "src/base/log.h"
#include "src/shell/gtk/gtk_shell.h"
#include "src/shell/headless/headless_shell.h"

namespace vo::shell {
namespace {

// True means the argument was this option, even when its value is missing; `error` is then set and
// the caller must check it. The two-word form moves `i` onto the value so the caller's loop skips
// it. For `--serve`, "--serve=80" gives "80", while "--server" does not match.
bool option(const std::vector<std::string>& args, size_t& i, std::string_view name, std::optional<std::string>& value,
            std::string& error) {
  const std::string& a = args[i];
  if (a == name) {
    if (i + 1 >= args.size()) {
      error = fmt::format("{} needs a value", name);
      return true;
    }
    value = args[++i];
    return true;
  }
  if (a.size() > name.size() && a.starts_with(name) && a[name.size()] == '=') {
    value = a.substr(name.size() + 1);
    return true;
  }
  return false;
}

}  // namespace

bool display_available() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as no display.
  return (x && *x) || (w && *w);
}

std::expected<ShellChoice, std::string> parse_shell_args(const std::vector<std::string>& args, bool display) {
  std::optional<std::string> backend, serve;
  std::string error;
  for (size_t i = 0; i < args.size(); ++i) {
    if (option(args, i, "--shell", backend, error) || option(args, i, "--serve", serve, error)) {
      if (!error.empty()) return std::unexpected(error);
    }
  }
  ShellChoice c;
  if (backend && *backend != "gtk" && *backend != "headless")
    return std::unexpected(fmt::format("unknown shell {}: expected gtk or headless", *backend));
  if (serve) {
    int port = -1;
    auto [p, ec] = std::from_chars(serve->data(), serve->data() + serve->size(), port);
    // The number must fill the whole text: "80x" stops before the end and is refused, as are "-1"
    // and "70000".
    if (ec != std::errc() || p != serve->data() + serve->size() || port < 0 || port > 65535)
      return std::unexpected(fmt::format("invalid port for --serve: {}", *serve));
    if (backend == "gtk") return std::unexpected("--serve belongs to the headless shell");
    c.serve_port = port;
  }
  // A named backend wins; otherwise `--serve` selects headless even where a display exists.
  c.backend = backend ? *backend : (serve || !display ? "headless" : "gtk");
  return c;
}

std::vector<std::string> without_shell_args(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--shell" || a == "--serve") {
      ++i;
      continue;
    }
    if (a.starts_with("--shell=") || a.starts_with("--serve=")) continue;
    out.push_back(a);
  }
  return out;
}

std::unique_ptr<Shell> make_shell(const std::vector<std::string>& args) {
  auto choice = parse_shell_args(args, display_available());
  if (!choice) {
    std::cerr << choice.error() << '\n';
    return nullptr;
  }
  if (choice->backend == "gtk") {
    auto gtk = make_gtk_shell();
    if (gtk) return std::move(*gtk);
    // `serve_port` is empty on this path, since `parse_shell_args` never pairs a port with "gtk".
    VO_WARN("vaelmor_overlay_lib::shell", "the desktop shell cannot start ({}); running headless", gtk.error());
  }
  HeadlessOptions o;
  o.serve_port = choice->serve_port;
  return std::make_unique<HeadlessShell>(std::move(o));
}

}  // namespace vo::shell
