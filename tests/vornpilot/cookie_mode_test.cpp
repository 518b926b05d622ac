/*
 * Runs cookie mode end to end against a fake site: the worker polls the site's pages and emits
 * updates, and the sign-in tests turn pasted text or a login window's cookies into a stored jar
 * entry and enabled settings. A shared rig supplies the settings, store, clock, shell and captured
 * events. Worker and PollState live across polls, so the order of polls, patches and clock steps
 * is part of each test. The login watcher is queued as a thread and runs when the test calls
 * run_threads.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/calibration.h"
#include "src/vornpilot/cookie_sign_in.h"
#include "src/vornpilot/cookie_worker.h"
#include "src/vornpilot/login_window.h"
#include "tests/support/fake_companion_site.h"
#include "tests/vornpilot/vornpilot_support.h"

namespace vo::vornpilot {
namespace {

// Both sign-ins refuse a non-https site, so the fake site speaks TLS with the test CA.
struct CookieRig : CompanionRig {
  test::FakeCompanionSite site;
  CookieRig() {
    // The last argument overwrites an existing value, and the variable stays set for the whole
    // process, beyond the life of this rig.
    setenv("VAELMOR_CA_FILE", test::HttpServer::ca_file().c_str(), 1);
    patch({{"vornpilot", {{"enabled", true}, {"auth_mode", "legacy"}, {"domain", site.domain()}}}, {"language", "en"}});
  }
  CompanionHttp http = *companion_http_client();
  // Read afresh on each call, so a patch made between two polls reaches the next one.
  VornpilotSettings settings() { return read_companion_settings(c()); }
  std::vector<std::string> updates() { return payloads("dino://update"); }
};

TEST(CookieWorker, AnUpdateFromThePagesAndThePositionFromTheMapPage) {
  CookieRig rig;
  // A domain stored with a trailing "/" is trimmed for the requests.
  rig.patch({{"vornpilot", {{"use_map_position", true}, {"domain", rig.site.domain() + "/"}}}});
  CookieWorker w = start_cookie_worker_state(rig.c(), rig.http, rig.site.domain() + "/", "a=1; vornpilot_player=good");
  PollState state;
  ASSERT_EQ(cookie_poll(rig.c(), w, rig.settings(), state, rig.http), PollEnd::Continue);

  auto sent = rig.updates();
  ASSERT_EQ(sent.size(), 1u);
  auto update = *json::parse(sent[0]);
  // The update carries the domain as it is stored; the slash is dropped only for requests.
  EXPECT_EQ(update["domain"], rig.site.domain() + "/");
  EXPECT_EQ(update["player"]["dinoName"], "Triceratops");
  EXPECT_EQ(update["player"]["online"], true);
  EXPECT_EQ(update["player"]["growthPct"], 45);
  EXPECT_EQ(update["player"]["health"]["current"], 800);
  EXPECT_EQ(update["player"]["health"]["max"], 1000);
  EXPECT_EQ(update["player"]["primeQuests"].size(), 2u);
  EXPECT_EQ(update["player"]["primeQuests"][1]["completed"], true);
  EXPECT_EQ(update["map"]["pctX"], 25);
  EXPECT_EQ(update["map"]["pctY"], 25);
  EXPECT_EQ(update["liveMapAvailable"], true);
  EXPECT_EQ(update["layoutChanged"], false);
  EXPECT_TRUE(update["error"].is_null());

  // The marker list said nothing ({"ok":false}), so the map page gave the position on the
  // default imagery: a quarter across and down.
  const auto& cal = core::default_calibration();
  ASSERT_EQ(rig.positions.size(), 1u);
  // The 25 percent becomes 0.25 of the span between the calibration bounds, and the factor 1000
  // converts calibration units to position units. The tolerance absorbs floating-point rounding.
  EXPECT_NEAR(rig.positions[0][0], (cal.min_X + 0.25 * (cal.max_X - cal.min_X)) * 1000, 1e-6);
  EXPECT_NEAR(rig.positions[0][1], (cal.min_Y + 0.25 * (cal.max_Y - cal.min_Y)) * 1000, 1e-6);
  EXPECT_EQ(rig.positions[0][2], 0);
  auto me = rig.site.requests_to("/me");
  ASSERT_EQ(me.size(), 1u);
  EXPECT_EQ(me[0].header("Cookie"), "a=1; vornpilot_player=good");
  EXPECT_EQ(rig.site.requests_to("/api/p/127/map/markers").size(), 1u);
}

TEST(CookieWorker, TheMarkerOfTheSteamIdFeedsThePositionAndTheMapPageIsNotAskedAgain) {
  CookieRig rig;
  rig.patch({{"vornpilot", {{"use_map_position", true}}}});
  // {"steamId":"765"} in URL-safe Base64 without fill.
  const std::string cookie = "vornpilot_player=h.eyJzdGVhbUlkIjoiNzY1In0.s";
  // The site must be told to accept this cookie, because the steam id has to be readable from the
  // cookie itself.
  rig.site.set_accepted_cookie(cookie);
  // The marker labelled "You" carries no steamId and must be passed over; matching goes by the id
  // 765.
  rig.site.set_markers(R"({"ok":true,"markers":[{"label":"You","x":1,"y":2},{"steamId":"765","x":300000,"y":120000}]})");
  CookieWorker w = start_cookie_worker_state(rig.c(), rig.http, rig.site.domain(), cookie);
  PollState state;
  cookie_poll(rig.c(), w, rig.settings(), state, rig.http);
  cookie_poll(rig.c(), w, rig.settings(), state, rig.http);
  ASSERT_EQ(rig.positions.size(), 2u);
  // The axes swap on the way: the marker's y, 120000, comes first and its x, 300000, second.
  EXPECT_EQ(rig.positions[0], (std::array<double, 3>{120000, 300000, 0}));
  EXPECT_TRUE(rig.site.requests_to("/map").empty());
  EXPECT_TRUE(json::parse(rig.updates().back())->at("map").is_null());
}

TEST(CookieWorker, ANewDomainInTheSettingsEndsTheWorkerBeforeAnythingIsSent) {
  CookieRig rig;
  test::FakeCompanionSite other;
  CookieWorker w = start_cookie_worker_state(rig.c(), rig.http, rig.site.domain(), "vornpilot_player=good");
  PollState state;
  ASSERT_EQ(cookie_poll(rig.c(), w, rig.settings(), state, rig.http), PollEnd::Continue);
  // Taken after a successful poll, so the later comparison shows that the ended worker sent
  // nothing more to its first site either.
  size_t before = rig.site.server().request_count();

  rig.patch({{"vornpilot", {{"domain", other.domain()}}}});
  // The worker still holds the cookie of the first domain while the settings name another. The
  // comparison has to come before any request, or that cookie would reach the new site.
  EXPECT_EQ(cookie_poll(rig.c(), w, rig.settings(), state, rig.http), PollEnd::Stop);
  EXPECT_EQ(other.server().request_count(), 0u);
  EXPECT_EQ(rig.site.server().request_count(), before);
  // The same holds for the worker as started by the session control.
  rig.c().worker_generation = 7;
  cookie_session_thread(rig.c(), rig.site.domain(), "vornpilot_player=good", 7);
  for (const auto& r : other.server().requests()) EXPECT_FALSE(r.header("Cookie")) << r.request_line;
}

TEST(CookieWorker, TheLayoutChangeShowsOnlyAfterSixHundredSecondsAndStays) {
  CookieRig rig;
  CookieWorker w = start_cookie_worker_state(rig.c(), rig.http, rig.site.domain(), "vornpilot_player=good");
  PollState state;
  auto layout_changed = [&] {
    cookie_poll(rig.c(), w, rig.settings(), state, rig.http);
    return json::parse(rig.updates().back())->at("layoutChanged").get<bool>();
  };
  rig.site.set_build("build-2");
  // The starting build was noted when the worker was created. At exactly 600 seconds the check is
  // not yet due; it takes more than that, as the next half second shows.
  rig.world.clock.advance(600);
  EXPECT_FALSE(layout_changed());
  rig.world.clock.advance(0.5);
  EXPECT_TRUE(layout_changed());
  rig.site.set_build("build-1");
  rig.world.clock.advance(601);
  EXPECT_TRUE(layout_changed());
  // One request noted the starting build and one came at 600.5 seconds. Once a change is seen the
  // site is not asked again, so going back to build-1 at 1,201.5 seconds cannot clear it.
  EXPECT_EQ(rig.site.requests_to("/api/version").size(), 2u);
}

TEST(CookieWorker, ASignedOutPageGivesOneExpiredNoticeAndNoUpdate) {
  CookieRig rig;
  CookieWorker w = start_cookie_worker_state(rig.c(), rig.http, rig.site.domain(), "vornpilot_player=stale");
  PollState state;
  cookie_poll(rig.c(), w, rig.settings(), state, rig.http);
  cookie_poll(rig.c(), w, rig.settings(), state, rig.http);
  // Two failed polls give a single notice, while the failure count below still rises with each of
  // them.
  EXPECT_EQ(rig.payloads("dino://auth-expired"), (std::vector<std::string>{json::write(json::Value(rig.site.domain()))}));
  EXPECT_TRUE(rig.updates().empty());
  EXPECT_EQ(state.failures, 2u);
  // A page failing outright is an update with the error.
  test::FakeCompanionSite down;
  // The fake site serves nothing below this path, so the page request comes back as 404. The error
  // text names the page relative to the domain, without "/p/x".
  rig.patch({{"vornpilot", {{"domain", down.domain() + "/p/x"}}}});
  CookieWorker w2 = start_cookie_worker_state(rig.c(), rig.http, down.domain() + "/p/x", "vornpilot_player=good");
  cookie_poll(rig.c(), w2, rig.settings(), state, rig.http);
  EXPECT_EQ(json::parse(rig.updates().back())->at("error"), "GET /me -> HTTP 404 Not Found");
}

TEST(CookieWorker, APlayerPageTooLargeToReadIsThePollsErrorAndPollingGoesOn) {
  CookieRig rig;
  std::string page = test::fake_player_page({}) + "<p>";
  // These tags are never closed, and HTML parsing rules reopen such formatting elements in every
  // later paragraph. 200 tags times 20,000 paragraphs would give about 4 million elements from a
  // modest page. The classes differ because the rules keep at most three identical open tags.
  for (int i = 0; i < 200; ++i) page += "<b class=c" + std::to_string(i) + ">";
  page += "</p>";
  for (int i = 0; i < 20000; ++i) page += "<p>x</p>";
  rig.site.set_player_page(page);
  CookieWorker w = start_cookie_worker_state(rig.c(), rig.http, rig.site.domain(), "vornpilot_player=good");
  PollState state;
  ASSERT_EQ(cookie_poll(rig.c(), w, rig.settings(), state, rig.http), PollEnd::Continue);
  ASSERT_EQ(rig.updates().size(), 1u);
  auto failed = *json::parse(rig.updates()[0]);
  EXPECT_EQ(failed["error"], "page too large to read");
  EXPECT_TRUE(failed["player"].is_null());
  EXPECT_EQ(state.failures, 1u);

  // A readable page after the failure must clear both the error and the failure count, so the
  // worker recovers without a restart.
  rig.site.set_player({});
  ASSERT_EQ(cookie_poll(rig.c(), w, rig.settings(), state, rig.http), PollEnd::Continue);
  ASSERT_EQ(rig.updates().size(), 2u);
  auto read = *json::parse(rig.updates()[1]);
  EXPECT_EQ(read["player"]["dinoName"], "Triceratops");
  EXPECT_TRUE(read["error"].is_null());
  EXPECT_EQ(state.failures, 0u);
}

TEST(CookieSignIn, PastedCookies) {
  CookieRig rig;
  // Starting disabled and without a domain means the values checked at the end can only come from
  // the successful call.
  rig.patch({{"vornpilot", {{"enabled", false}, {"domain", ""}}}});
  EXPECT_EQ(vornpilot_set_cookie(rig.c(), "http://x.example.org", "good").error(), "invalid-url");
  EXPECT_EQ(vornpilot_set_cookie(rig.c(), rig.site.domain(), " \"\" ").error(), "invalid-cookie");
  // This text is well formed and becomes a proper cookie header, so the refusal comes from trying
  // it on the site. The empty paste above already fails on its form.
  EXPECT_EQ(vornpilot_set_cookie(rig.c(), rig.site.domain(), "wrong").error(), "invalid-cookie");
  EXPECT_TRUE(rig.store.load_cookie_jar().empty());
  EXPECT_EQ(rig.settings().enabled, false);

  // Spaces and slashes around the domain are trimmed, the quotes and semicolon around the value
  // are dropped, and the bare value gets the default cookie name. The jar key and the settings
  // must use the same trimmed domain, or the lookup would miss.
  auto ok = vornpilot_set_cookie(rig.c(), " " + rig.site.domain() + "// ", "\"good;\"");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(rig.store.get_saved_cookie(rig.site.domain()), "vornpilot_player=good");
  EXPECT_EQ(rig.settings().enabled, true);
  EXPECT_EQ(rig.settings().domain, rig.site.domain());
  EXPECT_EQ(rig.settings().auth_mode, "legacy");
  EXPECT_EQ(rig.payloads("dino://login-ok"), (std::vector<std::string>{json::write(json::Value(rig.site.domain()))}));
}

TEST(CookieSignIn, DomainErrorsOfTheLoginWindow) {
  CookieRig rig;
  EXPECT_EQ(vornpilot_login(rig.c(), "http://x.example.org").error(), "Domain phải bắt đầu bằng https://");
  auto bad = vornpilot_login(rig.c(), "x.example.org");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("URL không hợp lệ: ")) << bad.error();
  // A refused domain must not leave a window open.
  EXPECT_FALSE(rig.shell().window(std::string(kLoginLabel)));
}

TEST(CookieSignIn, TheWatcherTakesTheWindowsCookiesInTheirOrder) {
  CookieRig rig;
  rig.patch({{"vornpilot", {{"enabled", false}}}});
  ASSERT_TRUE(vornpilot_login(rig.c(), rig.site.domain() + "/"));
  auto window = rig.shell().window(std::string(kLoginLabel));
  ASSERT_TRUE(window);
  EXPECT_EQ(window->spec.url, rig.site.domain());
  EXPECT_TRUE(rig.c().login_pending.load());
  // A second call only focuses the window.
  ASSERT_TRUE(vornpilot_login(rig.c(), "https://elsewhere.example.org"));
  // The second call named another domain, yet there is still one watcher, bound to the first
  // domain.
  ASSERT_EQ(rig.threads.size(), 1u);

  int looks = 0;
  // The hook runs on each sleep, and the watcher sleeps before it looks. The cookies appear during
  // the third sleep, so the third look succeeds.
  rig.world.clock.on_sleep = [&](auto) {
    if (++looks == 3) rig.shell().webview_cookies = std::vector<shell::Cookie>{{"a", "1", "", "/"}, {"vornpilot_player", "good", "", "/"}};
  };
  rig.run_threads();
  EXPECT_EQ(looks, 3);
  for (auto d : rig.world.clock.sleeps()) EXPECT_EQ(d, std::chrono::milliseconds(2000));
  // The window's cookies are all kept and joined in order, not just the sign-in cookie.
  EXPECT_EQ(rig.store.get_saved_cookie(rig.site.domain()), "a=1; vornpilot_player=good");
  EXPECT_FALSE(rig.c().login_pending.load());
  EXPECT_FALSE(rig.shell().window(std::string(kLoginLabel)));
  EXPECT_TRUE(rig.payloads("dino://login-failed").empty());
  EXPECT_EQ(rig.payloads("dino://login-ok").size(), 1u);
  EXPECT_EQ(rig.settings().enabled, true);
}

TEST(CookieSignIn, ASiteThatNeverSignsInTimesOutAfterNinetyLooks) {
  CookieRig rig;
  ASSERT_TRUE(vornpilot_login(rig.c(), rig.site.domain()));
  // A cookie is present from the start but the site rejects it, so each look costs one page
  // request and none ends the wait. 90 looks at 2,000 ms make three minutes.
  rig.shell().webview_cookies = std::vector<shell::Cookie>{{"vornpilot_player", "wrong", "", "/"}};
  rig.run_threads();
  EXPECT_EQ(rig.world.clock.sleeps().size(), 90u);
  EXPECT_EQ(rig.site.requests_to("/me").size(), 90u);
  EXPECT_FALSE(rig.shell().window(std::string(kLoginLabel)));
  EXPECT_EQ(rig.payloads("dino://login-failed"), (std::vector<std::string>{R"("timeout")"}));
}

TEST(CookieSignIn, ACookieThatCannotBeStoredEndsTheSignIn) {
  CookieRig rig;
  rig.patch({{"vornpilot", {{"enabled", false}}}});
  // A folder where the jar file should go: the jar cannot be written.
  std::filesystem::create_directories(rig.store.cookie_path() / "in-the-way");
  ASSERT_TRUE(vornpilot_login(rig.c(), rig.site.domain()));
  rig.shell().webview_cookies = std::vector<shell::Cookie>{{"vornpilot_player", "good", "", "/"}};
  rig.run_threads();
  // A storage failure is final: one look, then the window closes with its own reason instead of
  // trying until the timeout.
  EXPECT_EQ(rig.world.clock.sleeps().size(), 1u);
  EXPECT_FALSE(rig.c().login_pending.load());
  EXPECT_FALSE(rig.shell().window(std::string(kLoginLabel)));
  EXPECT_EQ(rig.payloads("dino://login-failed"), (std::vector<std::string>{R"("store-failed")"}));
  EXPECT_TRUE(rig.payloads("dino://login-ok").empty());
  EXPECT_EQ(rig.settings().enabled, false);
}

}  // namespace
}  // namespace vo::vornpilot
