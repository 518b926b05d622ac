#pragma once
// The program's built-in window-shell configuration: identity, package information, the
// main window's definition, security settings (asset protocol scope), build and bundle
// settings, plugin settings (the deep-link scheme), the default window icon and the
// permission record. Every value is a constant of the program: nothing is read from a
// file or the environment, and nothing changes while the program runs.
//
// The embedded frontend's asset table is not held here: it lives in src/assets, which
// the shell reaches directly (vo::assets::find).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/base/json.h"
#include "src/config/permissions.h"

namespace vo::config {

inline constexpr const char* kProductName = "Vaelmor Corvan Overlay";
inline constexpr const char* kVersion = "0.2.40";
inline constexpr const char* kIdentifier = "com.vaelmorcorvan.map-overlay";
inline constexpr const char* kDeepLinkScheme = "vaelmorcorvan-map";
// The program's folder name inside the local and roaming data folders.
inline constexpr const char* kProductFolder = "VaelmorCorvanOverlay";

struct SemVer {
  uint64_t major = 0;
  uint64_t minor = 0;
  uint64_t patch = 0;
  std::string pre_release;     // empty: none
  std::string build_metadata;  // empty: none
};

// "MAJOR.MINOR.PATCH", with "-pre" and "+build" when present.
std::string to_string(const SemVer& v);

// Package information, fields in their declared order.
struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Theme of a window; unset leaves the system's theme.
enum class Theme { Light, Dark };

// One configured window. Optional values that are unset leave the choice to the window
// shell; lengths are in the shell's logical pixels.
struct WindowConfig {
  std::string label = "main";
  bool create_at_startup = true;       // built by the window shell itself at start-up
  std::string page = "index.html";     // an embedded page of the frontend
  std::optional<std::string> title;    // unset: the shell's default title
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<double> x;             // initial position; unset: the shell places it
  std::optional<double> y;
  bool center = false;
  bool prevent_overflow = false;       // no rule that keeps the window on screen
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible = true;
  bool focus = true;                   // takes the focus at start
  bool focusable = true;
  bool decorations = true;
  bool shadow = true;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<Theme> theme;
  bool drag_drop_enabled = true;       // files dragged onto the page are handed to the page
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;       // embedded pages under the shell's own scheme
  bool incognito = false;
  std::optional<std::string> proxy_url;
  std::optional<std::string> user_agent;
  std::optional<std::string> additional_browser_args;
  std::optional<std::string> parent;
  std::optional<std::string> window_class_name;
  std::optional<bool> devtools;        // unset: the shell's default
  std::optional<std::string> background_color;
  bool javascript_enabled = true;
  bool autofill = true;
  bool overlay_scrollbars = false;     // the default scroll-bar style
};

struct SecurityConfig {
  std::optional<std::string> csp;          // none
  std::optional<std::string> dev_csp;      // none
  bool freeze_prototype = false;
  // Path patterns the asset protocol may serve; "$LOCALDATA" is the user's local
  // application-data folder. A plain allow list: no deny list, no dot-file rule.
  std::vector<std::string> asset_protocol_scope;
  bool asset_protocol_enabled = true;
  bool isolation_page = false;             // pages talk to the shell directly
  std::vector<std::string> capabilities;   // none: permissions live in the permission record
  std::vector<std::pair<std::string, std::string>> headers;  // none
};

struct DevServer {
  std::string scheme = "http";
  std::string host = "localhost";
  uint16_t port = 1420;
  std::string path = "/";
};

struct BuildConfig {
  std::string frontend_dist = "../dist";   // relative to the application library's sources
  DevServer dev_server;
};

struct BundleConfig {
  std::vector<std::string> icons;          // in this order
};

// A 48 x 48 RGBA image, rows from top to bottom, 8 bits per channel.
struct Icon {
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const uint8_t> rgba;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> main_binary_name;   // unset: the shell's default
  std::vector<WindowConfig> windows;             // exactly one: "main"
  SecurityConfig security;
  BuildConfig build;
  BundleConfig bundle;
  bool with_global_api = false;                  // pages get no global API object
  // {"deep-link": {"desktop": {"schemes": ["vaelmorcorvan-map"]}}}
  json::Value plugins;
  std::vector<std::string> deep_link_schemes;    // read from `plugins`
  PackageInfo package;
  PermissionRecord permissions;
  Icon default_window_icon;
};

// Builds the record afresh (the shell's builder takes it by value).
AppConfig build_app_config();
// The record of this run, built once on first use and read-only afterwards.
const AppConfig& app_config();

// The configured window of that label, or nullptr.
const WindowConfig* find_window_config(const AppConfig& config, std::string_view label);

// The default window icon's pixels (9,216 bytes), built once and referenced by every user.
std::span<const uint8_t> default_window_icon_rgba();

}  // namespace vo::config
