/*
 * Drives the account rules of one session against a scripted platform and a clock moved by hand:
 * who is let in, when the platform is asked again, and what a refusal or a failure does to the
 * stored token and the cached answer. Each test signs in through the exchange, which saves a token
 * but asks no account question, then calls the rules and compares their answers with the requests
 * the platform counted. Token, cache and clock are shared through the session, so the order of
 * sign-in, script and clock step decides the outcome.
 */
#include "src/kestrova/account.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "src/kestrova/auth_flow.h"
#include "tests/kestrova/kestrova_support.h"

namespace vo::kestrova {
namespace {

using test::Reply;

constexpr const char* kMe = "/auth/desktop/me";

class AccountTest : public ::testing::Test {
 protected:
  testing::World w_;
  // Bound to the session inside w_, so it has to stay declared after w_: members are initialised
  // in declaration order.
  Session& s_ = *w_.session;

  // The code picks the account: "abc" gives fixture-token-abc and user u-abc. A failed ASSERT here
  // leaves only this helper; the calling test runs on.
  void sign_in(const std::string& code = "abc") {
    auto state = exchange_auth_code(s_, code);
    ASSERT_TRUE(state.has_value()) << state.error();
  }
  bool has_token() { return load_platform_token(s_.tokens).has_value(); }
  size_t me_requests() { return w_.platform.count(kMe); }
};

TEST_F(AccountTest, TheAccessRuleAsksThePlatformNotTheExchange) {
  // The exchange reports a guild member for anyone; the platform knows better.
  sign_in("outsider");
  EXPECT_EQ(me_requests(), 0u);
  EXPECT_FALSE(platform_access_allowed(s_));
  EXPECT_EQ(me_requests(), 1u);
  EXPECT_FALSE(has_token());  // a guild refusal ends the session

  // The new exchange drops what the first account left in the cache, so the next rule has to ask:
  // the count goes from 1 to 2.
  sign_in("abc");
  EXPECT_TRUE(platform_access_allowed(s_));
  EXPECT_EQ(me_requests(), 2u);
  EXPECT_FALSE(platform_on_game_server(s_));  // from the cache
  EXPECT_EQ(me_requests(), 2u);
}

TEST_F(AccountTest, TheAccountRequestCarriesBearerThenVersionAndNoExpect) {
  sign_in();
  // The second argument forces a request; with false, a cached answer that is still fresh is
  // enough.
  AuthState state = fetch_platform_me(s_, true);
  EXPECT_TRUE(state.logged_in);
  EXPECT_TRUE(state.guild_member);
  ASSERT_TRUE(state.user);
  EXPECT_EQ(state.user->id, "u-abc");
  EXPECT_FALSE(state.error);

  auto recs = w_.platform.requests_to(kMe);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].request_line, "GET /auth/desktop/me HTTP/1.1");
  // Only these four names are collected, so headers the HTTP client adds itself don't matter.
  // Comparing the whole list checks presence, absence and order at once.
  std::vector<std::string> ours;
  for (const auto& [k, v] : recs[0].headers)
    if (k == "Authorization" || k == "X-Overlay-Version" || k == "Expect" || k == "Content-Type") ours.push_back(k);
  EXPECT_EQ(ours, (std::vector<std::string>{"Authorization", "X-Overlay-Version"}));
  EXPECT_EQ(recs[0].header("Authorization"), "Bearer fixture-token-abc");
  EXPECT_TRUE(recs[0].body.empty());
}

TEST_F(AccountTest, WithoutATokenNothingIsAskedAndTheAnswerIsSignedOut) {
  sign_in();
  ASSERT_TRUE(fetch_platform_me(s_, true).logged_in);
  ASSERT_TRUE(delete_platform_token(s_.tokens).has_value());  // the cache still holds the positive state
  EXPECT_EQ(fetch_platform_me(s_, true), signed_out_state());
  EXPECT_EQ(fetch_platform_me(s_, false), signed_out_state());
  EXPECT_FALSE(platform_access_allowed(s_));
  EXPECT_FALSE(platform_on_game_server(s_));
  // The one request is the fetch made before the delete; without a token even the forced fetch
  // stays local.
  EXPECT_EQ(me_requests(), 1u);
  EXPECT_EQ(kestrova_auth_state(s_, true),
            R"({"loggedIn":false,"guildMember":false,"onKestrovaServer":false,"user":null,"error":null})");
}

TEST_F(AccountTest, RefusalsDeleteTheTokenOthersKeepIt) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string error;
    bool token_deleted;
  };
  // A 401 costs the token whatever its body says. A 403 does so only with one of the two guild
  // markers as JSON; the plain text "Guild-Required" keeps it. Otherwise the body becomes the
  // error text, and an empty one gives "HTTP 403" for a 403 but an empty error for a 500.
  const std::vector<Case> cases = {
      {"401", 401, R"({"error":"unauthorized"})", "session-expired", true},
      {"401 without body", 401, "", "session-expired", true},
      {"guild error", 403, R"({"error":"guild-required"})", "guild-required", true},
      {"guild code", 403, R"({"code":"GUILD_MEMBERSHIP_REQUIRED"})", "guild-required", true},
      {"other 403", 403, "forbidden", "forbidden", false},
      {"empty 403", 403, "", "HTTP 403", false},
      {"guild text in another case", 403, "Guild-Required", "Guild-Required", false},
      {"500", 500, "down", "down", false},
      {"empty 500", 500, "", "", false},
      {"404", 404, "nope", "nope", false},
  };
  for (const auto& c : cases) {
    // Puts back the token that the row before may have deleted; without one, nothing would be
    // asked.
    sign_in();
    w_.platform.script("GET", kMe, Reply::text(c.status, c.body));
    AuthState got = fetch_platform_me(s_, true);
    EXPECT_EQ(got, signed_out_state(c.error)) << c.name;  // nothing positive was cached
    EXPECT_EQ(!has_token(), c.token_deleted) << c.name;
    w_.platform.clear_script("GET", kMe);
  }
}

TEST_F(AccountTest, ARefusalMetByACallerIsAnnouncedOnceWithItsError) {
  std::vector<AuthState> announced;
  s_.announce = [&](const AuthState& a) { announced.push_back(a); };
  struct Caller {
    const char* name;
    std::function<void()> ask;
  };
  const std::vector<Caller> callers = {
      {"access rule", [&] { EXPECT_FALSE(platform_access_allowed(s_)); }},
      {"game-server rule", [&] { EXPECT_FALSE(platform_on_game_server(s_)); }},
      {"account state command", [&] { (void)kestrova_auth_state(s_, false); }},
  };
  struct Refusal {
    std::string code;
    std::optional<Reply> reply;
    std::string error;
  };
  // "outsider" is refused by the platform's own answer, so it needs no script. "abc" is a member
  // and gets its refusal from a scripted 401.
  const std::vector<Refusal> refusals = {
      {"outsider", std::nullopt, "guild-required"},
      {"abc", Reply::text(401, ""), "session-expired"},
  };
  for (const auto& caller : callers) {
    for (const auto& r : refusals) {
      // Cleared before the sign-in, so the count of one below also shows that the exchange itself
      // announces nothing.
      announced.clear();
      sign_in(r.code);
      if (r.reply) w_.platform.script("GET", kMe, *r.reply);
      caller.ask();
      ASSERT_EQ(announced.size(), 1u) << caller.name << " " << r.error;
      EXPECT_EQ(announced[0], signed_out_state(r.error)) << caller.name;
      EXPECT_FALSE(has_token()) << caller.name;
      caller.ask();  // no token now: nothing asked, nothing told again
      EXPECT_EQ(announced.size(), 1u) << caller.name;
      w_.platform.clear_script("GET", kMe);
    }
  }
  // An answer that lets the user in is no refusal: the asker keeps it to itself.
  announced.clear();
  sign_in("abc");
  EXPECT_TRUE(platform_access_allowed(s_));
  w_.clock.advance(61);
  (void)kestrova_auth_state(s_, true);
  EXPECT_TRUE(announced.empty());
}

TEST_F(AccountTest, AfterA401TheNextAnswerIsSignedOutWithoutError) {
  sign_in();
  ASSERT_TRUE(platform_access_allowed(s_));
  // 61 seconds make the positive answer too old to serve, so the access rule really meets the
  // scripted 401.
  w_.clock.advance(61);
  w_.platform.script("GET", kMe, Reply::text(401, ""));
  EXPECT_FALSE(platform_access_allowed(s_));  // at once, though a positive answer was cached
  EXPECT_EQ(fetch_platform_me(s_, false), signed_out_state());
  EXPECT_EQ(fetch_platform_me(s_, true), signed_out_state());
  EXPECT_EQ(me_requests(), 2u);
}

TEST_F(AccountTest, AFailureKeepsTheLastPositiveStateWithItsError) {
  // Unlike "abc", this account is on the game server, so both rules can be seen to hold through
  // the failures below.
  sign_in("player");
  AuthState good = fetch_platform_me(s_, true);
  ASSERT_TRUE(good.on_kestrova_server);
  double stored = *s_.account.stored_at();

  w_.platform.script("GET", kMe, Reply::text(500, "down"));
  AuthState got = fetch_platform_me(s_, true);
  AuthState expected = good;
  expected.error = "down";
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(has_token());

  // Ten minutes later with the platform gone: the old state stands, the cache keeps its time.
  w_.clock.advance(600);
  w_.make_unreachable();
  got = fetch_platform_me(s_, true);
  expected.error = "error sending request for url (" + s_.http.base_url + "/auth/desktop/me)";
  EXPECT_EQ(got, expected);
  // A failure does not renew the time of the cached state, so the old answer never passes for a
  // fresh one.
  EXPECT_EQ(s_.account.stored_at(), stored);
  EXPECT_TRUE(platform_access_allowed(s_));
  EXPECT_TRUE(platform_on_game_server(s_));
}

TEST_F(AccountTest, AnUndecodableAnswerIsADecodingFailure) {
  sign_in();
  // The first body lacks onKestrovaServer, the second is not JSON, and the third has a user with
  // nothing but an id. None of them is a refusal, so the token stays.
  for (const char* body : {R"({"loggedIn":true,"guildMember":true})", "<html>", R"({"loggedIn":true,"guildMember":true,"onKestrovaServer":false,"user":{"id":"u"}})"}) {
    w_.platform.script("GET", kMe, Reply::json(body));
    EXPECT_EQ(fetch_platform_me(s_, true), signed_out_state("error decoding response body")) << body;
  }
  EXPECT_TRUE(has_token());
}

TEST_F(AccountTest, TheCacheAnswersFor59SecondsAndAsksAgainAt60) {
  sign_in();
  ASSERT_TRUE(platform_access_allowed(s_));
  ASSERT_EQ(me_requests(), 1u);
  // An answer serves while its age is below 60 seconds: at 59.99 the count stays 1, and the last
  // 0.01 brings the second request.
  w_.clock.advance(59.99);
  EXPECT_TRUE(platform_access_allowed(s_));
  EXPECT_TRUE(fetch_platform_me(s_, false).logged_in);
  EXPECT_EQ(me_requests(), 1u);
  w_.clock.advance(0.01);
  EXPECT_TRUE(platform_access_allowed(s_));
  EXPECT_EQ(me_requests(), 2u);

  // A forced request asks whatever the cache holds.
  fetch_platform_me(s_, true);
  EXPECT_EQ(me_requests(), 3u);
}

TEST_F(AccountTest, ACachedStateOutsideTheGuildDeniesForAMinute) {
  sign_in();
  // This is a successful answer that says no, not a refusal: it is cached like a positive one and
  // leaves the token alone. It also decodes without a user.
  w_.platform.script("GET", kMe, Reply::json(R"({"loggedIn":true,"guildMember":false,"onKestrovaServer":false})"));
  EXPECT_FALSE(platform_access_allowed(s_));
  w_.clock.advance(30);
  EXPECT_FALSE(platform_access_allowed(s_));
  EXPECT_EQ(me_requests(), 1u);
  EXPECT_TRUE(has_token());
}

TEST_F(AccountTest, AFreshExchangeForgetsTheCachedState) {
  sign_in();
  ASSERT_TRUE(platform_access_allowed(s_));
  // Changes the platform's answer while the cached one would still let the user in, so only a
  // cleared cache can lead to the denial below.
  w_.platform.set_guild_member("fixture-token-abc", false);
  sign_in();  // clears the cache: the next question goes to the platform
  EXPECT_FALSE(platform_access_allowed(s_));
  EXPECT_EQ(me_requests(), 2u);
}

}  // namespace
}  // namespace vo::kestrova
