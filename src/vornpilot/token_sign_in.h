#pragma once
// The token sign-in: the Steam sign-in window whose navigation handler catches the
// service's `vorn-overlay` redirect, the watcher that validates and stores the captured
// token, and the sign-in with a pasted token or a `token=` link.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "src/shell/shell.h"
#include "src/vornpilot/companion.h"

namespace vo::vornpilot {

inline constexpr std::string_view kSteamSignInPath = "/api/overlay/auth/steam";
inline constexpr int kWatcherLooks = 360;

// Opens the Steam sign-in window and starts its watcher; only focuses a login window that
// is already open.
std::expected<void, std::string> vornpilot_token_login(Companion& c);

// Before each navigation of the Steam sign-in window: a `vorn-overlay` address never loads;
// when its query carries both `sid` and `token`, the pair goes to the slot.
shell::Navigation on_login_navigation(Companion& c, const std::string& url);

// The watcher's body: a look every 0.5 s (on the companion's clock), at most 360.
void steam_login_watch(Companion& c);

// The token and Steam id of a pasted text or a link, or "invalid-token".
std::expected<SteamRedirect, std::string> token_from_text(std::string_view text);

// Validates the token with the service, stores it and restarts the worker.
std::expected<void, std::string> vornpilot_set_token(Companion& c, const std::string& text);

// A deep link holding `token=`. Any web page can open such a link, so it is taken only while
// a token sign-in that this run began is waiting, and only once; it concludes that sign-in
// as the captured redirect would. A token of another account than the one signed in is
// taken only after the user said yes. Errors: "no-sign-in-pending" (nothing waits for the
// link), "replace-declined", and those of `vornpilot_set_token`.
std::expected<void, std::string> vornpilot_token_link(Companion& c, const std::string& link);

}  // namespace vo::vornpilot
