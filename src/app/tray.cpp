/*
 * Keeps the program reachable from a tray icon while its main window is hidden. Clicks and menu
 * choices come in through the handler that build_tray installs and end in show_main_window or
 * quit_application; a second launch takes the first of these paths too. Closing the main window
 * hides it and starts a delayed webview trim, which showing the window again cancels. Once the
 * quit flag is set, a close goes through.
 */
#include "src/app/tray.h"

#include "src/base/log.h"
#include "src/base/thread.h"

namespace vo::app {

namespace {
constexpr const char* kTrayTarget = "vaelmor_overlay_lib::tray";
constexpr const char* kLibTarget = "vaelmor_overlay_lib";
}  // namespace

namespace {
TrayLabels labels_in(bool english) {
  if (english) return {"Show window", "Quit"};
  return {"Mostrar ventana", "Salir"};
}
}  // namespace

TrayLabels tray_labels_for(const json::Value& settings) { return labels_in(SettingsView(settings).english()); }

TrayLabels tray_labels(AppState& state) { return labels_in(read_settings(state, &SettingsView::english)); }

std::vector<shell::MenuItem> tray_menu(const TrayLabels& labels) {
  return {{"show", labels.show}, {"quit", labels.quit}};
}

shell::Result build_tray(Application& app) {
  shell::TraySpec spec;
  spec.id = kTrayId;
  spec.tooltip = kTrayTooltip;
  spec.icon_path = "";  // the configured default window icon
  spec.menu = tray_menu(tray_labels(app.state));
  // Installed before the icon is created, so its first event already finds a handler. The lambda
  // holds app by reference, so app must outlive it.
  app.shell.on_tray_event([&app](const shell::TrayEvent& e) { on_tray_event(app, e); });
  shell::Result made = app.shell.create_tray(spec);
  if (made) {
    app.state.settings_changed.subscribe([&app](const SettingsChange& change) {
      if (language_changed(change)) refresh_tray_menu(app);
    });
  }
  return made;
}

void build_tray_menu(Application& app) { (void)app.shell.set_tray_menu(tray_menu(tray_labels(app.state))); }

// The labels are read when the queued task runs, not here, so after several quick language changes
// the last task shows the newest one.
void refresh_tray_menu(Application& app) {
  app.shell.run_on_main([&app] { build_tray_menu(app); });
}

void quit_application(Application& app, int code) {
  // Set before the exit, so that a close request for the main window is no longer answered with a
  // hide.
  app.quitting = true;
  // A change still being saved (settings in their quiet period, waypoints) would otherwise be
  // lost with the process.
  app.state.flush_saves(app.flush_timeout);
  app.shell.exit(code);
}

void on_tray_menu_event(Application& app, const std::string& item_id) {
  if (item_id == "show") {
    show_main_window(app);
  } else if (item_id == "quit") {
    quit_application(app, 0);
  }
}

void on_tray_event(Application& app, const shell::TrayEvent& event) {
  switch (event.kind) {
    case shell::TrayEventKind::MenuItem:
      on_tray_menu_event(app, event.item_id);
      break;
    case shell::TrayEventKind::LeftClick:
      show_main_window(app);
      break;
    case shell::TrayEventKind::DoubleClick:
      break;
  }
}

void show_main_window(Application& app) {
  if (!app.shell.has_window("main")) return;
  VO_INFO(kTrayTarget, "main window: show");
  // Bumps the label's generation, so a trim left from the last hide gives up: if the hide made it
  // 5, this makes it 6, and the waiting thread, holding 5, stops.
  restore_webview(app.webviews, app.shell, "main");
  (void)app.shell.unminimize("main");
  (void)app.shell.show("main");
  (void)app.shell.focus("main");
  emit_state_snapshot(app.state, app.shell, app.snapshot);
}

bool on_window_event(Application& app, const shell::WindowEvent& event) {
  switch (event.kind) {
    case shell::WindowEventKind::CloseRequested:
      if (event.label != "main" || app.quitting) return false;
      VO_INFO(kLibTarget, "main window: hide (X to tray)");
      (void)app.shell.hide("main");
      if (!schedule_webview_trim(app.webviews, app.shell, "main")) report_fault("unable to create the webview trim thread");
      return true;
    case shell::WindowEventKind::Destroyed:
      // A trim still waiting for this window then finds no entry and stops.
      app.webviews.registry.unregister_window(event.label);
      return false;
    case shell::WindowEventKind::WebProcessTerminated:
      if (!on_web_process_terminated(app.webviews, app.shell, event.label, event.reason))
        report_fault("unable to create the webview reload thread");
      return false;
    default:
      return false;
  }
}

void on_second_instance(Application& app, const std::vector<std::string>&, const std::string&) {
  show_main_window(app);
}

}  // namespace vo::app
