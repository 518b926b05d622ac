#pragma once
// The desktop shell: GTK 3 windows with one WebKitGTK view each, the embedded frontend on
// the "vo" scheme, local files on the "vo-asset" scheme, the bridge as a user script and
// a script message handler, an Ayatana AppIndicator tray, a single-instance socket and
// the desktop's dialogs and opener. Must be made on the main thread.
#include <expected>
#include <memory>
#include <string>

#include "src/shell/shell.h"

namespace vo::shell {

// Fails when GTK cannot open the display.
std::expected<std::unique_ptr<Shell>, std::string> make_gtk_shell();

// The page address of an embedded page ("index.html" -> "vo://localhost/index.html").
std::string embedded_page_uri(const std::string& page);
inline constexpr const char* kOwnOrigin = "vo://localhost";
inline constexpr const char* kAssetPrefix = "vo-asset://localhost/";

}  // namespace vo::shell
