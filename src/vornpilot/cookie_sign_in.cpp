/*
 * Signs in to a site by cookie along two routes that end in signed_in. vornpilot_login opens the
 * window and starts cookie_login_watch on its own thread, which polls the window's cookies and
 * tries them on /me; vornpilot_set_cookie tries a pasted cookie once and answers directly. On both
 * routes the cookie is stored before the settings change and before the success event, so neither
 * names a site whose cookie was not kept.
 */
#include "src/vornpilot/cookie_sign_in.h"

#include <future>
#include <memory>

#include "src/app/event_names.h"
#include "src/app/settings_patch.h"
#include "src/base/log.h"
#include "src/vornpilot/cookie_site.h"
#include "src/vornpilot/cookie_worker.h"
#include "src/vornpilot/login_window.h"
#include "src/vornpilot/player_page.h"
#include "src/vornpilot/session.h"

namespace vo::vornpilot {

namespace {

// How long a look waits for the window's cookies from the event loop.
constexpr std::chrono::seconds kCookieReadWait{10};

// Blocks the calling thread, so it must not run on the thread that delivers the callback, or it
// would wait out the full ten seconds. A timeout, a failed read and an empty cookie list all give
// nullopt, and the watcher then looks again.
std::optional<std::string> window_cookie_header(Companion& c, const std::string& url) {
  // Shared with the callback because an answer may arrive after the wait has timed out, and the
  // promise must still exist for set_value then.
  auto result = std::make_shared<std::promise<std::optional<std::string>>>();
  auto answer = result->get_future();
  c.app.shell.cookies_for(std::string(kLoginLabel), url,
                          [result](std::expected<std::vector<shell::Cookie>, std::string> cookies) {
                            std::optional<std::string> header;
                            if (cookies && !cookies->empty()) {
                              std::vector<std::pair<std::string, std::string>> pairs;
                              for (const auto& k : *cookies) pairs.emplace_back(k.name, k.value);
                              header = join_cookie_pairs(pairs);
                            }
                            result->set_value(std::move(header));
                          });
  if (answer.wait_for(kCookieReadWait) != std::future_status::ready) return std::nullopt;
  return answer.get();
}

// The settings are patched before vornpilot_apply because a cookie worker stops at its first poll
// when it finds the companion disabled or another domain in the settings.
void signed_in(Companion& c, const std::string& domain) {
  (void)app::patch_settings(c.app.state, c.app.shell, json::Value{{"vornpilot", {{"enabled", true}, {"domain", domain}}}});
  emit_login_event(c, events::kDinoLoginOk, domain);
  vornpilot_apply(c);
}

}  // namespace

std::expected<void, std::string> vornpilot_login(Companion& c, const std::string& typed) {
  auto domain = normalize_domain(typed, DomainErrors::Login);
  if (!domain) return std::unexpected(domain.error());
  shell::Shell& shell = c.app.shell;
  std::string label(kLoginLabel);
  // An open window is brought forward and the call succeeds without a second watcher or a change
  // to the flags.
  if (shell.has_window(label)) {
    (void)shell.focus(label);
    return {};
  }
  std::string title = domain->url.host.empty() ? "VornPilot" : domain->url.host;
  if (auto made = shell.create_window(login_window_spec(domain->text, title)); !made) return std::unexpected(made.error());
  // Both flags are set before the watcher starts, so it cannot look at a sign-in that is not yet
  // marked as pending.
  c.token_sign_in.store(false);
  c.login_pending.store(true);
  // The window's close and destruction reach on_login_window_event through the module.
  Companion* cp = &c;
  if (!c.start_thread("vornpilot-cookie-login", [cp, url = domain->text, d = domain->text] { cookie_login_watch(*cp, url, d); }))
    VO_WARN(kTarget, "unable to create the cookie sign-in watcher thread");
  return {};
}

void cookie_login_watch(Companion& c, std::string url, std::string domain) {
  auto http = companion_http_client();
  if (!http) return;
  // 90 looks with a 2-second pause before each make 180 seconds of pauses; cookie waits of up to
  // 10 seconds and the page requests come on top. A failed read, a failed request or a page that
  // is not signed in uses up one look without a report.
  for (int look = 0; look < kCookieWatcherLooks; ++look) {
    c.clock.sleep_for(kCookieWatcherPause);
    if (!login_still_waiting(c)) return;
    auto cookie = window_cookie_header(c, url);
    if (!cookie) continue;
    auto page = get_with_cookie(*http, domain, "/me", *cookie);
    if (!page || !page_is_logged_in(*page)) continue;
    auto stored = c.store.store_cookie(domain, *cookie);
    conclude_login(c);
    if (!stored) {
      // Without the kept cookie the worker has nothing to read the site with: a sign-in
      // reported as done would be lost at the next start.
      VO_WARN(kTarget, "saving vornpilot cookie failed: {}", stored.error());
      emit_login_event(c, events::kDinoLoginFailed, "store-failed");
      return;
    }
    signed_in(c, domain);
    return;
  }
  give_up_login(c);
}

std::expected<void, std::string> vornpilot_set_cookie(Companion& c, const std::string& typed, const std::string& pasted) {
  auto domain = normalize_domain(typed, DomainErrors::SetCookie);
  if (!domain) return std::unexpected(domain.error());
  auto cookie = cookie_header_from_pasted(pasted);
  if (!cookie) return std::unexpected(cookie.error());
  auto http = companion_http_client();
  if (!http) return std::unexpected(http.error());
  auto page = get_with_cookie(*http, domain->text, "/me", *cookie);
  if (!page) return std::unexpected(page.error());
  // The cookie is tried before it is stored, so a rejected one leaves the jar and the settings as
  // they were.
  if (!page_is_logged_in(*page)) return std::unexpected("invalid-cookie");
  if (auto stored = c.store.store_cookie(domain->text, *cookie); !stored) return std::unexpected(stored.error());
  signed_in(c, domain->text);
  return {};
}

}  // namespace vo::vornpilot
