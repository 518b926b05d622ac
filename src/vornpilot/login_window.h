#pragma once
// The one embedded browser window both interactive sign-ins show the companion site in
// (label "vornpilot-login"), and the rules every sign-in watcher follows around it. The
// window shows an outside site: the shell gives it no bridge, no asset protocol and no host
// commands, and a web context of its own.
//
// `login_pending` is true while a sign-in window waits for its outcome; only the flow whose
// exchange turns it from true to false emits a failure event, so a sign-in yields at most
// one.
#include <string>
#include <string_view>

#include "src/shell/shell.h"
#include "src/vornpilot/companion.h"

namespace vo::vornpilot {

// The window of a sign-in: external, 520 x 760, on `url`.
shell::WindowSpec login_window_spec(std::string url, std::string title);

// An event of the window shell; only those of the login window are acted on: a close
// request or the destruction ends a pending sign-in as "cancelled". Never prevents a close.
void on_login_window_event(Companion& c, const shell::WindowEvent& event);

// Clears the flag and closes the window; emits nothing.
void vornpilot_cancel_login(Companion& c);

// Emits "dino://login-ok" or "dino://login-failed" with a JSON string; a refusal is ignored.
void emit_login_event(Companion& c, std::string_view name, std::string_view payload);

// The watcher's look after a sleep: false when it must end (the flag is down, or the
// window is gone, which ends the sign-in as "cancelled" when it was still pending).
bool login_still_waiting(Companion& c);

// After the last look: ends the sign-in as "timeout" when it was still pending.
void give_up_login(Companion& c);

// Ends the sign-in without looking at the flag and closes the window.
void conclude_login(Companion& c);

}  // namespace vo::vornpilot
