/*
 * Assembles the built-in configuration record and draws the window icon pixel by pixel.
 * build_app_config fills a new record from the header's constants, the main window definition, the
 * permission builders and the icon pixels. app_config keeps one such record in a function-local
 * static, built on the first call, while a direct call to build_app_config yields a separate
 * record. Both share the same icon pixels, because the record holds only a span over them.
 */
#include "src/config/app_config.h"

#include <algorithm>
#include <cmath>

namespace vo::config {

namespace {

constexpr uint32_t kIconSide = 48;

// The product's mark: a light-green shield outline around a pointed tower on a near-black
// square with transparent rounded corners.
std::array<uint8_t, kIconSide * kIconSide * 4> draw_window_icon() {
  std::array<uint8_t, kIconSide * kIconSide * 4> px{};
  const double side = kIconSide;
  auto shield_half_width = [](double v, double top, double shoulder, double tip, double half) {
    // Distances from the centre line are never negative, so a half width of -1 matches no pixel in
    // rows outside the shape.
    if (v < top || v > tip) return -1.0;
    if (v <= shoulder) return half;
    // Narrows from half at the shoulder to 0 at the tip; the outer shield at v = 0.70 gives 0.30 *
    // sqrt(0.18 / 0.36), about 0.21.
    return half * std::sqrt((tip - v) / (tip - shoulder));
  };
  for (uint32_t y = 0; y < kIconSide; ++y) {
    for (uint32_t x = 0; x < kIconSide; ++x) {
      const double u = (x + 0.5) / side, v = (y + 0.5) / side;
      uint8_t* p = &px[(y * kIconSide + x) * 4];
      // Rounded corners of radius 7 pixels stay transparent.
      const double r = 7.0, cx = std::clamp(x + 0.5, r, side - r), cy = std::clamp(y + 0.5, r, side - r);
      // Pixel (0, 0) lies about 9.2 from the clamped centre (7, 7) and keeps its zero alpha; along
      // a straight edge the distance is at most 6.5.
      if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) > r) continue;
      const double du = std::abs(u - 0.5);
      const double outer = shield_half_width(v, 0.16, 0.52, 0.88, 0.30);
      const double inner = shield_half_width(v, 0.22, 0.52, 0.80, 0.23);
      const bool outline = du <= outer && !(du <= inner);
      // The roof widens linearly from 0 at v = 0.30 to 0.07 at 0.42, so v = 0.36 gives 0.035.
      const double tower = v < 0.30 ? -1.0 : v < 0.42 ? 0.07 * (v - 0.30) / 0.12 : v <= 0.70 ? 0.07 : -1.0;
      const bool mark = du <= tower;
      if (outline || mark) {
        p[0] = 0xc8, p[1] = 0xe4, p[2] = 0x76;
      } else {
        p[0] = 0x05, p[1] = 0x07, p[2] = 0x06;
      }
      p[3] = 0xff;
    }
  }
  return px;
}

WindowConfig main_window() {
  WindowConfig w;
  w.label = "main";
  w.page = "index.html";
  w.title = kProductName;
  w.width = 1200;
  w.height = 800;
  w.min_width = 900;
  w.min_height = 600;
  return w;
}

}  // namespace

std::string to_string(const SemVer& v) {
  std::string s = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre_release.empty()) s += "-" + v.pre_release;
  if (!v.build_metadata.empty()) s += "+" + v.build_metadata;
  return s;
}

std::span<const uint8_t> default_window_icon_rgba() {
  static const auto icon = draw_window_icon();
  return icon;
}

AppConfig build_app_config() {
  AppConfig c;
  c.product_name = kProductName;
  c.version = kVersion;
  c.identifier = kIdentifier;
  c.windows.push_back(main_window());

  c.security.asset_protocol_scope = {std::string("$LOCALDATA/") + kProductFolder + "/**"};

  c.build.frontend_dist = "../dist";
  c.build.dev_server = DevServer{"http", "localhost", 1420, "/"};
  c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};

  json::Value schemes = json::Value::array({kDeepLinkScheme});
  json::Value desktop = json::Value::object({{"schemes", schemes}});
  json::Value deep_link = json::Value::object({{"desktop", desktop}});
  c.plugins = json::Value::object();
  c.plugins["deep-link"] = deep_link;
  for (const auto& s : c.plugins["deep-link"]["desktop"]["schemes"]) c.deep_link_schemes.push_back(s.get<std::string>());

  // The version numbers are written out separately from kVersion, so change both together.
  c.package = PackageInfo{kProductName, SemVer{0, 2, 40, "", ""}, "", "Map overlay for Vaelmor: Sorvik (Gateway)",
                          "vaelmor-overlay"};

  c.permissions.catalogue = build_catalogue();
  c.permissions.table = build_window_command_table();

  auto rgba = default_window_icon_rgba();
  // Icon does not own its pixels; they stay valid in copied records because the array is static.
  c.default_window_icon = Icon{kIconSide, kIconSide, rgba};
  return c;
}

const AppConfig& app_config() {
  static const AppConfig config = build_app_config();
  return config;
}

const WindowConfig* find_window_config(const AppConfig& config, std::string_view label) {
  // The first match wins, and the pointer refers into config.windows, so it must not outlive
  // config or a change to that vector.
  for (const auto& w : config.windows)
    if (w.label == label) return &w;
  return nullptr;
}

}  // namespace vo::config
