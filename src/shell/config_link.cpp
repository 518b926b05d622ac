/*
 * Translates the application's configuration into the plain values and window specs the shell
 * works with, and passes permission questions on to the configuration's own checks. Each function
 * reads the configuration anew and keeps no state here.
 */
#include "src/shell/config_link.h"

#include <cmath>

#include "src/config/app_config.h"
#include "src/config/permissions.h"

namespace vo::shell::cfg {

Identity identity() {
  const auto& c = config::app_config();
  return {c.product_name, c.version, c.identifier};
}

std::vector<WindowSpec> configured_windows() {
  const auto& c = config::app_config();
  std::vector<WindowSpec> out;
  for (const auto& w : c.windows) {
    // Windows not meant for startup are left out, so the result can be shorter than the configured
    // list, or empty.
    if (!w.create_at_startup) continue;
    WindowSpec s;
    s.label = w.label;
    s.url = w.page;
    s.title = w.title.value_or(c.product_name);
    // Sizes are configured as fractions and rounded to the nearest whole number, halves away from
    // zero: 800.5 becomes 801.
    s.width = static_cast<int>(std::lround(w.width));
    s.height = static_cast<int>(std::lround(w.height));
    // 0 stands for no configured minimum.
    s.min_width = w.min_width ? static_cast<int>(std::lround(*w.min_width)) : 0;
    s.min_height = w.min_height ? static_cast<int>(std::lround(*w.min_height)) : 0;
    s.resizable = w.resizable;
    s.decorated = w.decorations;
    s.transparent = w.transparent;
    s.always_on_top = w.always_on_top;
    s.focusable = w.focusable;
    s.skip_taskbar = w.skip_taskbar;
    s.shadow = w.shadow;
    s.visible = w.visible;
    s.center = w.center;
    out.push_back(std::move(s));
  }
  return out;
}

std::string asset_scope_pattern() {
  const auto& scope = config::app_config().security.asset_protocol_scope;
  // Just the first pattern counts; further entries are ignored.
  return scope.empty() ? std::string() : scope.front();
}

std::string deep_link_scheme() {
  const auto& schemes = config::app_config().deep_link_schemes;
  return schemes.empty() ? std::string() : schemes.front();
}

std::string_view default_icon_rgba() {
  auto px = config::default_window_icon_rgba();
  // The pixels must be exactly 48 * 48 * 4 = 9216 bytes; any other size counts as no icon.
  if (px.size() != static_cast<size_t>(kIconSide * kIconSide * 4)) return {};
  return {reinterpret_cast<const char*>(px.data()), px.size()};
}

bool command_admitted(std::string_view key, std::string_view window_label, bool own_page) {
  return config::shell_command_admitted(key, window_label, own_page);
}

bool opener_admitted(std::string_view url) { return config::opener_url_admitted(url, false); }

}  // namespace vo::shell::cfg
