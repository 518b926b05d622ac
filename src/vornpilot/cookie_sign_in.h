#pragma once
// The cookie sign-in to a server site: in the login window (a watcher reads the window's
// cookies until the site shows a signed-in page), or with a cookie pasted from a browser.
// On success the cookie is kept in the jar under the domain, the companion is switched on
// for that site and the worker restarted.
#include <chrono>
#include <expected>
#include <string>

#include "src/vornpilot/companion.h"

namespace vo::vornpilot {

inline constexpr int kCookieWatcherLooks = 90;
inline constexpr std::chrono::seconds kCookieWatcherPause{2};

std::expected<void, std::string> vornpilot_login(Companion& c, const std::string& domain);
// The watcher's body: `url` is the page the window shows, `domain` the site's domain text.
void cookie_login_watch(Companion& c, std::string url, std::string domain);
std::expected<void, std::string> vornpilot_set_cookie(Companion& c, const std::string& domain, const std::string& cookie);

}  // namespace vo::vornpilot
