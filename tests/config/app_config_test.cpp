/*
 * Checks the application's built-in configuration value by value: the main window, the identity
 * and package, security and build settings, and the default icon. Tests read the shared
 * app_config(), and the icon test also builds a fresh one to show that both point at the same
 * pixels. Several facts are stored twice, such as the version and the link scheme, and are checked
 * to agree.
 */
#include "src/config/app_config.h"

#include <gtest/gtest.h>

namespace vo::config {
namespace {

TEST(AppConfig, MainWindowDefinition) {
  const AppConfig& c = app_config();
  // Stops the test unless there is exactly one window, so a second definition cannot slip in
  // unnoticed.
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowConfig* w = find_window_config(c, "main");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->page, "index.html");
  EXPECT_EQ(w->title, std::optional<std::string>("Vaelmor Corvan Overlay"));
  EXPECT_EQ(w->width, 1200);
  EXPECT_EQ(w->height, 800);
  EXPECT_EQ(w->min_width, std::optional<double>(900));
  EXPECT_EQ(w->min_height, std::optional<double>(600));
  // Unset limits and positions count as false, so this line asks that none of the four is given.
  EXPECT_FALSE(w->max_width || w->max_height || w->x || w->y);
  EXPECT_FALSE(w->center);
  EXPECT_TRUE(w->resizable && w->maximizable && w->minimizable && w->closable);
  EXPECT_TRUE(w->decorations && w->shadow && w->visible && w->focus && w->focusable);
  EXPECT_FALSE(w->always_on_top || w->always_on_bottom || w->transparent || w->skip_taskbar || w->fullscreen ||
               w->maximized || w->zoom_hotkeys_enabled || w->content_protected);
  EXPECT_TRUE(w->drag_drop_enabled);
  // An unknown label gives a null pointer. The minimap has no entry here, so callers must not
  // expect one.
  EXPECT_EQ(find_window_config(c, "minimap"), nullptr);
}

TEST(AppConfig, IdentityAndPackage) {
  const AppConfig& c = app_config();
  EXPECT_EQ(c.product_name, "Vaelmor Corvan Overlay");
  EXPECT_EQ(c.version, "0.2.40");
  EXPECT_TRUE(c.identifier.ends_with(".map-overlay"));
  EXPECT_FALSE(c.main_binary_name.has_value());
  EXPECT_EQ(c.package.name, "Vaelmor Corvan Overlay");
  EXPECT_EQ(c.package.authors, "");
  EXPECT_EQ(c.package.description, "Map overlay for Vaelmor: Sorvik (Gateway)");
  EXPECT_EQ(c.package.package_name, "vaelmor-overlay");
  // The package version is the identity's version text read as a semantic version.
  const SemVer& v = c.package.version;
  EXPECT_EQ(to_string(v), c.version);
  EXPECT_TRUE(v.pre_release.empty() && v.build_metadata.empty());
}

TEST(AppConfig, SecurityPluginsAndBuild) {
  const AppConfig& c = app_config();
  EXPECT_FALSE(c.security.csp || c.security.dev_csp);
  EXPECT_FALSE(c.security.freeze_prototype);
  EXPECT_FALSE(c.with_global_api);
  EXPECT_TRUE(c.security.capabilities.empty() && c.security.headers.empty());
  EXPECT_EQ(c.security.asset_protocol_scope, std::vector<std::string>{"$LOCALDATA/VaelmorCorvanOverlay/**"});
  // The whole plugin section is compared as text. The scheme inside it must be the same as the one
  // in deep_link_schemes, checked next.
  EXPECT_EQ(json::write(c.plugins), R"({"deep-link":{"desktop":{"schemes":["vaelmorcorvan-map"]}}})");
  EXPECT_EQ(c.deep_link_schemes, std::vector<std::string>{"vaelmorcorvan-map"});
  EXPECT_EQ(c.build.frontend_dist, "../dist");
  EXPECT_EQ(c.build.dev_server.port, 1420);
  EXPECT_EQ(c.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                       "icons/128x128@2x.png", "icons/icon.ico"}));
}

TEST(AppConfig, DefaultWindowIconIsReferencedNotCopied) {
  const AppConfig& c = app_config();
  EXPECT_EQ(c.default_window_icon.width, 48u);
  EXPECT_EQ(c.default_window_icon.height, 48u);
  // 48 x 48 pixels of 4 bytes each make 9216.
  ASSERT_EQ(c.default_window_icon.rgba.size(), 9216u);
  // Equal addresses show that the configuration refers to the icon's bytes and holds no copy, so
  // those bytes must outlive it.
  EXPECT_EQ(c.default_window_icon.rgba.data(), default_window_icon_rgba().data());
  EXPECT_EQ(build_app_config().default_window_icon.rgba.data(), default_window_icon_rgba().data());
  // Rows follow each other from the top with 4 bytes a pixel, index 1 being green and 3 alpha.
  // Pixel (24, 27) starts at (27 * 48 + 24) * 4 = 5280, and (47, 47) at 9212, the last one.
  auto px = [&](int x, int y) { return c.default_window_icon.rgba.subspan((y * 48 + x) * 4, 4); };
  EXPECT_EQ(px(0, 0)[3], 0);      // rounded corners are transparent
  EXPECT_EQ(px(47, 47)[3], 0);
  EXPECT_EQ(px(24, 2)[3], 255);   // the square is opaque
  EXPECT_EQ(px(24, 2)[1], 0x07);  // near-black background
  EXPECT_EQ(px(24, 27)[1], 0xe4); // the light-green mark in the middle
}

}  // namespace
}  // namespace vo::config
