/*
 * Describes the sign-in window and settles how a sign-in ends: by closing, cancelling, timing out
 * or concluding. Window events and a polling watcher can both notice the same ending, so they
 * share the login_pending flag, and the one that takes it down reports the failure.
 */
#include "src/vornpilot/login_window.h"

#include "src/app/event_names.h"
#include "src/base/json.h"

namespace vo::vornpilot {

shell::WindowSpec login_window_spec(std::string url, std::string title) {
  shell::WindowSpec spec;
  spec.label = std::string(kLoginLabel);
  spec.url = std::move(url);
  spec.external = true;
  spec.title = std::move(title);
  spec.width = 520;
  spec.height = 760;
  return spec;
}

void emit_login_event(Companion& c, std::string_view name, std::string_view payload) {
  (void)c.app.shell.emit(std::string(name), json::write(json::Value(std::string(payload))));
}

void on_login_window_event(Companion& c, const shell::WindowEvent& event) {
  if (event.label != kLoginLabel) return;
  if (event.kind != shell::WindowEventKind::CloseRequested && event.kind != shell::WindowEventKind::Destroyed) return;
  // A close request and the destruction can both arrive for one window; the exchange lets only the
  // first of them report.
  if (c.login_pending.exchange(false)) emit_login_event(c, events::kDinoLoginFailed, "cancelled");
}

void vornpilot_cancel_login(Companion& c) {
  // The flag goes down before the close, so a window event caused by the close finds nothing
  // pending and emits no "cancelled".
  c.login_pending.store(false);
  if (c.app.shell.has_window(std::string(kLoginLabel))) (void)c.app.shell.close(std::string(kLoginLabel));
}

bool login_still_waiting(Companion& c) {
  if (!c.login_pending.load()) return false;
  if (!c.app.shell.has_window(std::string(kLoginLabel))) {
    if (c.login_pending.exchange(false)) emit_login_event(c, events::kDinoLoginFailed, "cancelled");
    return false;
  }
  return true;
}

void give_up_login(Companion& c) {
  // When another path has already ended the sign-in, the window is left alone too.
  if (!c.login_pending.exchange(false)) return;
  if (c.app.shell.has_window(std::string(kLoginLabel))) (void)c.app.shell.close(std::string(kLoginLabel));
  emit_login_event(c, events::kDinoLoginFailed, "timeout");
}

void conclude_login(Companion& c) {
  c.login_pending.store(false);
  if (c.app.shell.has_window(std::string(kLoginLabel))) (void)c.app.shell.close(std::string(kLoginLabel));
}

}  // namespace vo::vornpilot
