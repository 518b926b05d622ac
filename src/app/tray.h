#pragma once
// The tray icon with its two-entry menu in the user's language, the window-event handler
// that turns a close of the main window into a hide, the quit path, the second-launch
// callback, and `show_main_window`, through which the tray, a second launch, deep links and
// the map-view toggle bring the main window back.
#include <string>
#include <vector>

#include "src/app/application.h"
#include "src/base/json.h"
#include "src/shell/shell.h"

namespace vo::app {

inline constexpr const char* kTrayId = "main";
inline constexpr const char* kTrayTooltip = "Vaelmor Corvan Overlay";

struct TrayLabels {
  std::string show;
  std::string quit;
};

// Exactly the text "en" selects English; any other value, or none, Spanish.
TrayLabels tray_labels_for(const json::Value& settings);
// The labels of the current `language` setting (the settings lock is held for one copy).
TrayLabels tray_labels(AppState& state);
// "show" and "quit", in this order.
std::vector<shell::MenuItem> tray_menu(const TrayLabels& labels);

// Builds the tray icon and installs the tray handler; the error aborts start-up.
shell::Result build_tray(Application& app);
// Sets a fresh menu in the current language; every failure is ignored.
void build_tray_menu(Application& app);
// Moves `build_tray_menu` to the event loop and returns at once (any thread).
void refresh_tray_menu(Application& app);

void on_tray_menu_event(Application& app, const std::string& item_id);
void on_tray_event(Application& app, const shell::TrayEvent& event);

// Sets the quit flag, writes a settings save that is still pending, and asks the shell to
// end with `code`.
void quit_application(Application& app, int code);

// Un-minimises, shows and focuses the main window (after waking its webview), then sends
// the state snapshot. Nothing happens without a main window.
void show_main_window(Application& app);

// The handler of every window's events; true prevents a close.
bool on_window_event(Application& app, const shell::WindowEvent& event);

// A second launch: its deep links were already handed to the deep-link handler by the
// shell; this brings the main window to the front. The working folder is not used.
void on_second_instance(Application& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace vo::app
