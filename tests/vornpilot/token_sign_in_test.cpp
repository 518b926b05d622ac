#include "src/vornpilot/token_sign_in.h"

#include <gtest/gtest.h>

#include "src/vornpilot/cookie_sign_in.h"
#include "src/vornpilot/login_window.h"
#include "tests/support/log_recorder.h"
#include "tests/vornpilot/vornpilot_support.h"

namespace vo::vornpilot {
namespace {

TEST(TokenText, CleaningAndTheLinkForm) {
  struct Case {
    const char* text;
    std::optional<SteamRedirect> want;  // none: "invalid-token"
  };
  // Outer white space, Unicode spaces included, and quotes are removed before the check, so quoted
  // blanks end as nothing. Text containing token= counts only inside a link of one of the app's
  // own schemes; a bare one or a web address is refused. In a link the last token wins, so a%2Bb+c
  // is passed over for "last". Control characters are refused both raw and percent-encoded, since
  // %0D%0A would otherwise decode into a line break inside the token.
  for (const auto& c : {
           Case{"  \"tok\"  ", SteamRedirect{"", "tok"}},
           Case{"\u00a0tok\u3000", SteamRedirect{"", "tok"}},
           Case{"", std::nullopt},
           Case{"   ", std::nullopt},
           Case{"\"  \"", std::nullopt},
           Case{"token=abc", std::nullopt},
           Case{"https://x.example/a/token=abc", std::nullopt},
           Case{"https://x.example/#token=abc", std::nullopt},
           Case{"vorn-overlay://auth?sid=7656&token=a%2Bb+c&token=last", SteamRedirect{"7656", "last"}},
           Case{"vaelmorcorvan-map://login?token=t1", SteamRedirect{"", "t1"}},
           Case{"to\r\nX-Evil: 1k", std::nullopt},
           Case{"vaelmorcorvan-map://login?token=t%0D%0AX-Evil:%201", std::nullopt},
           Case{"vaelmorcorvan-map://login?token=t%00", std::nullopt},
       }) {
    auto got = token_from_text(c.text);
    if (!c.want) {
      ASSERT_FALSE(got) << c.text;
      EXPECT_EQ(got.error(), "invalid-token");
    } else {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(*got, *c.want) << c.text;
    }
  }
}

TEST(TokenSignIn, APastedTokenIsCheckedStoredAndSignsIn) {
  CompanionRig rig;
  rig.patch({{"vornpilot", {{"domain", "https://site.example"}}}});
  ASSERT_TRUE(vornpilot_set_token(rig.c(), "  \"tok-1\"  "));
  // The Steam id comes from the answer when the text has none (the fake's default answer has none).
  EXPECT_EQ(rig.store.load_vornpilot_token(), (OverlayToken{"tok-1", ""}));
  auto v = rig.settings()["vornpilot"];
  EXPECT_EQ(v["enabled"], true);
  EXPECT_EQ(v["auth_mode"], "token");
  EXPECT_EQ(v["domain"], "https://site.example");
  // The event names the service's address, not the domain of the settings, which stays as it was.
  EXPECT_EQ(rig.payloads("dino://login-ok"), std::vector<std::string>{json::write(json::Value(rig.service.base_url()))});
  EXPECT_EQ(rig.threads.size(), 1u);  // the worker was started
}

TEST(TokenSignIn, RefusedAndUnreachableTokensChangeNothing) {
  CompanionRig rig;
  auto refused = vornpilot_set_token(rig.c(), "other");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "invalid-token");
  rig.service.script("GET", "/api/overlay/me", test::Reply::text(500, "down"));
  auto down = vornpilot_set_token(rig.c(), "tok-1");
  ASSERT_FALSE(down);
  // A failing server says nothing about the token, so the error is the request's own and not
  // invalid-token.
  EXPECT_EQ(down.error(), "/api/overlay/me -> HTTP 500 Internal Server Error");
  // NotFound is no refusal: the token is stored with the Steam id of the text.
  rig.service.script("GET", "/api/overlay/me", test::Reply::text(404, "none"));
  ASSERT_TRUE(vornpilot_set_token(rig.c(), "vorn-overlay://auth?token=tok-1&sid=42"));
  EXPECT_EQ(rig.store.load_vornpilot_token(), (OverlayToken{"tok-1", "42"}));
  // Of the three tries only the last signs in.
  EXPECT_EQ(rig.payloads("dino://login-ok").size(), 1u);
}

TEST(TokenSignIn, AStoreFailureOfTheCommandIsItsErrorWithoutEvent) {
  CompanionRig rig;
  // A folder where the token file should be: the rename cannot replace it.
  std::filesystem::create_directories(rig.store.vornpilot_token_path() / "x");
  // Storing comes before the settings and the event, so a failure here leaves both alone and is
  // returned to the caller.
  auto r = vornpilot_set_token(rig.c(), "tok-1");
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_TRUE(rig.payloads("dino://login-ok").empty());
  EXPECT_EQ(rig.settings()["vornpilot"]["enabled"], false);
}

struct SteamRig : CompanionRig {
  std::function<shell::Navigation(const std::string&)> hook() {
    // The hook keeps a plain pointer to the companion, so it must not outlive the rig.
    Companion* cp = &c();
    return [cp](const std::string& url) { return on_login_navigation(*cp, url); };
  }
};

TEST(SteamSignIn, TheRedirectNeverLoadsAndFillsTheSlotOnlyWhenComplete) {
  SteamRig rig;
  auto hook = rig.hook();
  EXPECT_EQ(hook("https://steamcommunity.com/openid/login"), shell::Navigation::Allow);
  // A redirect is denied even when it is incomplete, so the window does not try to load it.
  // Without a sid key the pair is not complete, and the slot stays empty.
  EXPECT_EQ(hook("vorn-overlay://auth?token=t"), shell::Navigation::Deny);
  EXPECT_FALSE(rig.c().take_slot());
  // An empty sid is enough as long as the key is there. The scheme matches in any case, and the
  // last token wins, decoded from c%26d to c&d.
  EXPECT_EQ(hook("VORN-OVERLAY://auth?sid=&token=a+b&token=c%26d"), shell::Navigation::Deny);
  EXPECT_EQ(rig.c().take_slot(), (SteamRedirect{"", "c&d"}));
  EXPECT_EQ(hook("vorn-overlay://auth?sid=1&token=a%0D%0AX:%201"), shell::Navigation::Deny);
  EXPECT_FALSE(rig.c().take_slot());
}

TEST(SteamSignIn, OpeningTheWindowEmptiesTheSlotAndASecondCallOnlyFocuses) {
  SteamRig rig;
  // A pair left by an earlier sign-in must not be taken for the answer to this one.
  rig.c().set_slot(SteamRedirect{"old", "old"});
  ASSERT_TRUE(vornpilot_token_login(rig.c()));
  auto w = rig.shell().window("vornpilot-login");
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->spec.external);
  EXPECT_EQ(w->spec.url, rig.service.base_url() + "/api/overlay/auth/steam");
  EXPECT_EQ(w->spec.title, "VornPilot — Steam");
  EXPECT_FALSE(rig.c().take_slot());
  EXPECT_TRUE(rig.c().login_pending);
  ASSERT_TRUE(vornpilot_token_login(rig.c()));
  EXPECT_EQ(rig.threads.size(), 1u);  // one watcher
  // A window that cannot be built: its error, the flag untouched.
  CompanionRig other;
  other.shell().set_fail_create_window("vornpilot-login", true);
  EXPECT_FALSE(vornpilot_token_login(other.c()));
  EXPECT_FALSE(other.c().login_pending);
}

TEST(SteamSignIn, TheWatcherValidatesStoresAndConcludes) {
  SteamRig rig;
  ASSERT_TRUE(vornpilot_token_login(rig.c()));
  int looks = 0;
  rig.world.clock.on_sleep = [&](auto) {
    // The redirect arrives during the third sleep, and the look right after it takes the pair, so
    // no fourth sleep follows.
    if (++looks == 3) (void)on_login_navigation(rig.c(), "vorn-overlay://auth?token=tok-1&sid=7656");
  };
  // Moved out first, so that threads afterwards holds only the worker started on success.
  auto watcher = std::move(rig.threads.front().second);
  rig.threads.clear();
  watcher();
  EXPECT_EQ(looks, 3);
  // Mind the order: OverlayToken has the token first and then the Steam id, SteamRedirect the
  // other way round.
  EXPECT_EQ(rig.store.load_vornpilot_token(), (OverlayToken{"tok-1", "7656"}));
  EXPECT_FALSE(rig.shell().has_window("vornpilot-login"));
  EXPECT_FALSE(rig.c().login_pending);
  EXPECT_TRUE(rig.payloads("dino://login-failed").empty());
  EXPECT_EQ(rig.payloads("dino://login-ok").size(), 1u);
  EXPECT_EQ(rig.settings()["vornpilot"]["auth_mode"], "token");
  EXPECT_EQ(rig.threads.size(), 1u);  // the worker
}

TEST(SteamSignIn, AFailedValidationPutsThePairBackAndTheWatcherGivesUpAfter360Looks) {
  SteamRig rig;
  // A 502 is no verdict on the token, so the pair goes back into the slot for the next look.
  // Filled once, in the first sleep, it is therefore tried 360 times and is still there at the
  // end.
  rig.service.script("GET", "/api/overlay/me", test::Reply::text(502, "bad gateway"));
  ASSERT_TRUE(vornpilot_token_login(rig.c()));
  int looks = 0;
  rig.world.clock.on_sleep = [&](auto) {
    if (++looks == 1) rig.c().set_slot(SteamRedirect{"7656", "tok-1"});
  };
  auto watcher = std::move(rig.threads.front().second);
  rig.threads.clear();
  watcher();
  EXPECT_EQ(looks, 360);
  EXPECT_EQ(rig.world.clock.sleeps().size(), 360u);
  EXPECT_EQ(rig.service.count("/api/overlay/me"), 360u);  // the same pair tried at every look
  EXPECT_EQ(rig.c().take_slot(), (SteamRedirect{"7656", "tok-1"}));
  // Payloads are compared as JSON text, hence the inner quotes.
  EXPECT_EQ(rig.payloads("dino://login-failed"), std::vector<std::string>{R"("timeout")"});
  EXPECT_FALSE(rig.shell().has_window("vornpilot-login"));
}

TEST(SteamSignIn, ARejectedTokenEndsTheSignIn) {
  SteamRig rig;
  ASSERT_TRUE(vornpilot_token_login(rig.c()));
  // Set after the login call, because that call empties the slot.
  rig.c().set_slot(SteamRedirect{"1", "forged"});
  auto watcher = std::move(rig.threads.front().second);
  rig.threads.clear();
  watcher();
  // A refusal is final, unlike the 502 above: the window closes and the reason is invalid-token,
  // not timeout.
  EXPECT_EQ(rig.payloads("dino://login-failed"), std::vector<std::string>{R"("invalid-token")"});
  EXPECT_FALSE(rig.store.load_vornpilot_token());
  EXPECT_FALSE(rig.shell().has_window("vornpilot-login"));
  EXPECT_EQ(rig.settings()["vornpilot"]["enabled"], false);
}

// A token that cannot be kept ends the sign-in as failed, instead of announcing a sign-in
// the next start would not know.
TEST(SteamSignIn, ATokenThatCannotBeStoredFailsTheSignIn) {
  SteamRig rig;
  test::LogRecorder logs;
  std::filesystem::create_directories(rig.store.vornpilot_token_path() / "x");
  ASSERT_TRUE(vornpilot_token_login(rig.c()));
  rig.c().set_slot(SteamRedirect{"7656", "tok-1"});
  auto watcher = std::move(rig.threads.front().second);
  rig.threads.clear();
  watcher();
  // The service accepted the token, so the reason has to differ from invalid-token and timeout.
  EXPECT_EQ(rig.payloads("dino://login-failed"), std::vector<std::string>{R"("store-failed")"});
  EXPECT_TRUE(rig.payloads("dino://login-ok").empty());
  EXPECT_FALSE(rig.c().login_pending);
  EXPECT_FALSE(rig.shell().has_window("vornpilot-login"));
  EXPECT_EQ(rig.settings()["vornpilot"]["enabled"], false);
  EXPECT_NE(rig.settings()["vornpilot"]["auth_mode"], "token");
  EXPECT_TRUE(rig.threads.empty());  // no worker was applied
  EXPECT_TRUE(logs.any_contains("saving overlay token failed: "));
  // The log tells that saving failed but must not hold the token.
  EXPECT_FALSE(logs.any_contains("tok-1"));
}

TEST(SteamSignIn, AClosedWindowCancelsOnceAndTheWatcherEndsSilently) {
  SteamRig rig;
  ASSERT_TRUE(vornpilot_token_login(rig.c()));
  // One closing brings two events, CloseRequested and then Destroyed, and the cancellation must be
  // reported once between them.
  on_login_window_event(rig.c(), {"vornpilot-login", shell::WindowEventKind::CloseRequested});
  ASSERT_TRUE(rig.shell().close("vornpilot-login"));
  on_login_window_event(rig.c(), {"vornpilot-login", shell::WindowEventKind::Destroyed});
  rig.run_threads();
  EXPECT_EQ(rig.payloads("dino://login-failed"), std::vector<std::string>{R"("cancelled")"});
  // The watcher finds the sign-in over after its first sleep and adds no event of its own.
  EXPECT_EQ(rig.world.clock.sleeps().size(), 1u);
}

TEST(TokenSignIn, ReplacingASignedInAccountIsLoggedWithoutTheToken) {
  CompanionRig rig;
  test::LogRecorder logs;
  // The stored Steam id 111 differs from the link's 7656, so this brings in another account.
  ASSERT_TRUE(rig.store.save_vornpilot_token({"tok-0", "111"}));
  ASSERT_TRUE(vornpilot_set_token(rig.c(), "vaelmorcorvan-map://login?token=tok-1&sid=7656"));
  EXPECT_TRUE(logs.any_contains("replaces the signed-in account"));
  EXPECT_FALSE(logs.any_contains("tok-1"));
  EXPECT_FALSE(logs.any_contains("tok-0"));
}

// A token link from any web page: taken only while a token sign-in of this run waits, once,
// and never in place of another signed-in account without the user's yes.
TEST(TokenLink, TakenOnlyForAPendingTokenSignIn) {
  const std::string link = "vaelmorcorvan-map://login?token=tok-1&sid=7656";
  struct Case {
    const char* name;
    enum { Nothing, CookieSignIn, TokenSignIn, TokenSignInEnded } before;
    bool refused;
  };
  for (const auto& k : {Case{"no sign-in", Case::Nothing, true}, Case{"cookie sign-in", Case::CookieSignIn, true},
                        Case{"ended token sign-in", Case::TokenSignInEnded, true},
                        Case{"token sign-in", Case::TokenSignIn, false}}) {
    SCOPED_TRACE(k.name);
    CompanionRig rig;
    // This sign-in waits for a cookie, so it does not open the way for a token link.
    if (k.before == Case::CookieSignIn) {
      ASSERT_TRUE(vornpilot_login(rig.c(), "https://site.example"));
    }
    if (k.before == Case::TokenSignIn || k.before == Case::TokenSignInEnded) {
      ASSERT_TRUE(vornpilot_token_login(rig.c()));
    }
    // Ends the sign-in just begun; a link that comes after this is too late and is refused.
    if (k.before == Case::TokenSignInEnded) vornpilot_cancel_login(rig.c());
    // With the watchers gone, an empty list later shows that no worker was started.
    rig.threads.clear();  // the watchers are not run
    auto r = vornpilot_token_link(rig.c(), link);
    if (k.refused) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "no-sign-in-pending");
      EXPECT_FALSE(rig.store.load_vornpilot_token());
      EXPECT_TRUE(rig.payloads("dino://login-ok").empty());
      EXPECT_EQ(rig.service.count("/api/overlay/me"), 0u);  // not even asked about
      EXPECT_EQ(rig.settings()["vornpilot"]["enabled"], false);
      EXPECT_TRUE(rig.threads.empty());
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(rig.store.load_vornpilot_token(), (OverlayToken{"tok-1", "7656"}));
    EXPECT_FALSE(rig.c().login_pending);
    EXPECT_FALSE(rig.shell().has_window("vornpilot-login"));
    EXPECT_EQ(rig.payloads("dino://login-ok").size(), 1u);
    EXPECT_TRUE(rig.shell().boxes().empty());  // nobody was signed in: no question
    // The sign-in is concluded: a second link for it is refused.
    auto again = vornpilot_token_link(rig.c(), "vaelmorcorvan-map://login?token=tok-2");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "no-sign-in-pending");
    // The second link's token was not stored over the first.
    EXPECT_EQ(rig.store.load_vornpilot_token(), (OverlayToken{"tok-1", "7656"}));
  }
}

TEST(TokenLink, ReplacingASignedInAccountNeedsTheUsersYes) {
  for (bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    CompanionRig rig;
    test::LogRecorder logs;
    ASSERT_TRUE(rig.store.save_vornpilot_token({"tok-0", "111"}));
    ASSERT_TRUE(vornpilot_token_login(rig.c()));
    rig.threads.clear();
    // Sets the answer in advance, as the question is put during the call below.
    rig.shell().yes_no_answer = yes;
    auto r = vornpilot_token_link(rig.c(), "vaelmorcorvan-map://login?token=tok-1&sid=7656");
    auto boxes = rig.shell().boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The question names the old and the new account by Steam id and shows no part of a token.
    EXPECT_NE(boxes[0].second.find("111"), std::string::npos);
    EXPECT_NE(boxes[0].second.find("7656"), std::string::npos);
    EXPECT_EQ(boxes[0].second.find("tok-"), std::string::npos);
    EXPECT_FALSE(logs.any_contains("tok-1"));
    EXPECT_FALSE(logs.any_contains("tok-0"));
    if (!yes) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "replace-declined");
      EXPECT_EQ(rig.store.load_vornpilot_token(), (OverlayToken{"tok-0", "111"}));
      EXPECT_TRUE(rig.payloads("dino://login-ok").empty());
      EXPECT_TRUE(rig.c().login_pending);  // the sign-in the user began still waits
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(rig.store.load_vornpilot_token(), (OverlayToken{"tok-1", "7656"}));
    EXPECT_TRUE(logs.any_contains("replaces the signed-in account (steam id \"111\" -> \"7656\")"));
    EXPECT_EQ(rig.payloads("dino://login-ok").size(), 1u);
  }
}

TEST(TokenLink, ARejectedTokenLeavesTheSignInWaiting) {
  CompanionRig rig;
  ASSERT_TRUE(vornpilot_token_login(rig.c()));
  rig.threads.clear();
  auto r = vornpilot_token_link(rig.c(), "vaelmorcorvan-map://login?token=forged");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid-token");
  EXPECT_FALSE(rig.store.load_vornpilot_token());
  // A refused link does not use up the sign-in, so a good one can still follow.
  EXPECT_TRUE(rig.c().login_pending);
  EXPECT_TRUE(rig.payloads("dino://login-ok").empty());
}

}  // namespace
}  // namespace vo::vornpilot
