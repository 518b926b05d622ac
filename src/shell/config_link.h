#pragma once
// The shell's one door to the built-in configuration: identity, the main window's
// definition, the asset protocol scope, the deep-link scheme, the default icon and the
// permission checks. Everything else in the shell reads these plain values.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/shell/shell.h"

namespace vo::shell::cfg {

struct Identity {
  std::string name;        // "Vaelmor Corvan Overlay"
  std::string version;     // "0.2.40"
  std::string identifier;  // reverse-domain, ends in ".map-overlay"
};

Identity identity();
// The configured windows (one: "main"), as specs the backends can build.
std::vector<WindowSpec> configured_windows();
std::string asset_scope_pattern();
std::string deep_link_scheme();
// The default window icon: 48 x 48 RGBA rows, top to bottom; empty when none.
std::string_view default_icon_rgba();
inline constexpr int kIconSide = 48;

// The window command table: a page call under a shell command key.
bool command_admitted(std::string_view key, std::string_view window_label, bool own_page);
// The opener's scopes for `plugin:opener|open_url`.
bool opener_admitted(std::string_view url);

}  // namespace vo::shell::cfg
