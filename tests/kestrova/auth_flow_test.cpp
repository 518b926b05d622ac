/*
 * Takes a sign-in through its whole course: reading the code out of a deep link, exchanging it for
 * a token, storing that token protected, announcing the account and signing out. A link counts
 * only while a sign-in is pending, which kestrova_login_url opens and a stored token ends; the
 * page's own exchange needs none. After a link's exchange the account request decides what is
 * announced. The log is recorded alongside, and many of the tests end by checking that no code or
 * token got into it.
 */
#include "src/kestrova/auth_flow.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "src/kestrova/account.h"
#include "tests/kestrova/kestrova_support.h"
#include "tests/support/log_recorder.h"

namespace vo::kestrova {
namespace {

using test::Reply;

constexpr const char* kToken = "/auth/desktop/token";
constexpr const char* kLogout = "/auth/desktop/logout";

TEST(SignInLink, Table) {
  struct Case {
    const char* link;
    // Comparing two expected values also compares their errors, so a refusal for the wrong reason
    // fails the row.
    std::expected<std::string, std::string> code;
  };
  // The first code wins, and its value is form-decoded: "a%20b+c" gives "a b c". An empty code
  // passes here, while a missing key, a longer key such as "coder" or a code in the fragment does
  // not. The scheme matches in either case, the host only in lower case. A port is ignored up to
  // 65535 and breaks the parse from 65536 on.
  const std::vector<Case> cases = {
      {"vaelmorcorvan-map://auth?code=abc", "abc"},
      {"vaelmorcorvan-map://auth?state=x&code=abc", "abc"},
      {"vaelmorcorvan-map://auth?code=a&code=b", "a"},
      {"vaelmorcorvan-map://auth?code=a%20b+c", "a b c"},
      {"vaelmorcorvan-map://auth?code=", ""},
      {"vaelmorcorvan-map://auth?code", ""},
      {"vaelmorcorvan-map://auth/?code=abc#frag", "abc"},
      {"vaelmorcorvan-map://auth?&&code=abc&", "abc"},
      {"VAELMORCORVAN-MAP://auth?code=abc", "abc"},
      {"  vaelmorcorvan-map://auth?code=abc\n", "abc"},
      {"vaelmorcorvan-map://AUTH?code=abc", std::unexpected("bad-host")},
      {"vaelmorcorvan-map://login?code=abc", std::unexpected("bad-host")},
      {"vaelmorcorvan-map:auth?code=abc", std::unexpected("bad-host")},
      {"vaelmorcorvan-map://auth.evil?code=abc", std::unexpected("bad-host")},
      {"https://auth?code=abc", std::unexpected("bad-scheme")},
      {"vaelmorcorvan-mapx://auth?code=abc", std::unexpected("bad-scheme")},
      {"vaelmorcorvan-map://auth", std::unexpected("missing-code")},
      {"vaelmorcorvan-map://auth?coder=abc", std::unexpected("missing-code")},
      {"vaelmorcorvan-map://auth#code=abc", std::unexpected("missing-code")},
      {"auth?code=abc", std::unexpected("relative URL without a base")},
      {"", std::unexpected("relative URL without a base")},
      {"vaelmorcorvan-map://auth:99999?code=abc", std::unexpected("invalid port number")},
      {"vaelmorcorvan-map://auth:65535?code=abc", "abc"},
      {"vaelmorcorvan-map://auth:65536?code=abc", std::unexpected("invalid port number")},
  };
  // The function takes no session, so whether a sign-in is pending plays no part in this table.
  for (const auto& c : cases) EXPECT_EQ(sign_in_code_from_link(c.link), c.code) << c.link;
}

class AuthFlowTest : public ::testing::Test {
 protected:
  testing::World w_;
  Session& s_ = *w_.session;
  test::LogRecorder logs_;

  bool has_token() { return load_platform_token(s_.tokens).has_value(); }
  // No record of the run carries a secret of the sign-in.
  void expect_no_secret_logged() {
    // A plain substring search: "abc" covers the usual code as well as the token and user id built
    // from it. A new log message that happens to contain these letters would fail too.
    for (const char* secret : {"abc", "fixture-token", "vaelmorcorvan-map://"})
      EXPECT_FALSE(logs_.any_contains(secret)) << secret;
  }
};

TEST_F(AuthFlowTest, AnExchangeStoresTheTokenProtectedAndAnswersSignedIn) {
  auto state = exchange_auth_code(s_, "abc");
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_TRUE(state->logged_in);
  EXPECT_TRUE(state->guild_member);
  EXPECT_FALSE(state->on_kestrova_server);
  EXPECT_FALSE(state->error);
  ASSERT_TRUE(state->user);
  EXPECT_EQ(state->user->id, "u-abc");
  EXPECT_EQ(state->user->steam_name, "Rexa");

  std::string raw = test::read_file(w_.token_file());
  ASSERT_FALSE(raw.empty());
  // The file must neither show the token nor parse as JSON. Undoing the protection below then
  // shows that it holds exactly the expected JSON and not just damaged bytes.
  EXPECT_EQ(raw.find("fixture-token-abc"), std::string::npos);
  EXPECT_FALSE(json::parse(raw).has_value());
  auto plain = w_.protection->unprotect(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(raw.data()), raw.size()));
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(std::string(plain->begin(), plain->end()), R"({"token":"fixture-token-abc"})");
  struct stat st {};
  ASSERT_EQ(::stat(w_.token_file().c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits: 0600 lets only the owner read and
  // write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  auto recs = w_.platform.requests_to(kToken);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].request_line, "POST /auth/desktop/token HTTP/1.1");
  EXPECT_EQ(recs[0].body, R"({"code":"abc"})");
  EXPECT_EQ(recs[0].header("Content-Type"), "application/json");
  // There is no token to send yet, and the version header belongs to the account request, not to
  // the exchange.
  EXPECT_FALSE(recs[0].header("Authorization"));
  EXPECT_FALSE(recs[0].header("X-Overlay-Version"));
  EXPECT_FALSE(recs[0].header("Expect"));
  expect_no_secret_logged();
}

TEST_F(AuthFlowTest, ExchangeFailures) {
  struct Case {
    const char* name;
    Reply reply;
    std::string error;
  };
  // A refusal's body becomes the error, with "login-failed" for an empty one. The code is cut out
  // of it first: "bad code abc-secret-9" turns into "bad code [redacted]". A successful answer
  // needs a user as well as a token; without one, its token is not stored.
  const std::vector<Case> cases = {
      {"refusal with body", Reply::text(400, "code expired"), "code expired"},
      {"refusal without body", Reply::text(400, ""), "login-failed"},
      {"refusal repeating the code", Reply::text(400, "bad code abc-secret-9"), "bad code [redacted]"},
      {"server error", Reply::text(502, "bad gateway"), "bad gateway"},
      {"answer without user", Reply::json(R"({"token":"t"})"), "error decoding response body"},
      {"answer with user null", Reply::json(R"({"token":"t","user":null})"), "error decoding response body"},
      {"answer not JSON", Reply::json("ok"), "error decoding response body"},
  };
  for (const auto& c : cases) {
    // Each script replaces the reply of the row before, so nothing has to be cleared between rows.
    w_.platform.script("POST", kToken, c.reply);
    auto got = exchange_auth_code(s_, "abc-secret-9");
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), c.error) << c.name;
    EXPECT_FALSE(has_token()) << c.name;
  }
  w_.make_unreachable();
  auto got = exchange_auth_code(s_, "abc");
  ASSERT_FALSE(got.has_value());
  // The error may name the URL because the code travels in the request body, not in the address.
  EXPECT_EQ(got.error(), "error sending request for url (" + s_.http.base_url + "/auth/desktop/token)");
}

TEST_F(AuthFlowTest, ALinkWithoutAPendingSignInChangesNothing) {
  std::vector<AuthState> announced;
  handle_sign_in_link(s_, "vaelmorcorvan-map://auth?code=abc", [&](const AuthState& a) { announced.push_back(a); });
  EXPECT_TRUE(announced.empty());
  // The link is dropped before the exchange, so its code never reaches the platform.
  EXPECT_EQ(w_.platform.requests().size(), 0u);
  EXPECT_FALSE(has_token());
  EXPECT_EQ(logs_.warnings(), std::vector<std::string>{"vaelmor_overlay_lib deep-link auth ignored: no sign-in pending"});
  expect_no_secret_logged();
}

TEST_F(AuthFlowTest, ALinkSignsInWhileASignInIsPendingAndOnlyOnce) {
  // Asking for the address is also what opens the pending sign-in; without this call the link
  // below would be ignored.
  std::string url = kestrova_login_url(s_);
  EXPECT_EQ(url, w_.platform.base_url() + "/discord/login?next=%2Fauth%2Fdesktop%2Fdone");
  std::vector<AuthState> announced;
  auto changed = [&](const AuthState& a) { announced.push_back(a); };

  // 840 seconds, still inside the limit of 900.
  w_.clock.advance(14 * 60);
  handle_sign_in_link(s_, "vaelmorcorvan-map://auth?code=abc", changed);
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_TRUE(announced[0].logged_in);
  EXPECT_EQ(announced[0].user->id, "u-abc");
  EXPECT_EQ(load_platform_token(s_.tokens), "fixture-token-abc");

  // The sign-in is over: a second link (another account) is refused and stores nothing.
  handle_sign_in_link(s_, "vaelmorcorvan-map://auth?code=outsider", changed);
  EXPECT_EQ(announced.size(), 1u);
  EXPECT_EQ(load_platform_token(s_.tokens), "fixture-token-abc");
  // One exchange for two links: the second was stopped before its code was sent.
  EXPECT_EQ(w_.platform.count(kToken), 1u);
  EXPECT_EQ(logs_.warnings(), std::vector<std::string>{"vaelmor_overlay_lib deep-link auth ignored: no sign-in pending"});
  expect_no_secret_logged();
}

TEST_F(AuthFlowTest, TheDeepLinkSignInAnnouncesTheAccountAnswerNotTheExchange) {
  struct Case {
    const char* name;
    std::string code;
    std::optional<Reply> me;
    bool logged_in, guild_member;
    std::optional<std::string> error;
    bool token_kept;
  };
  // Without a scripted reply the platform answers for the account itself. The exchange calls
  // "outsider" a guild member, so that row tells the two sources apart: announcing the exchange's
  // state would give true, true and no error.
  const std::vector<Case> cases = {
      {"member", "abc", std::nullopt, true, true, std::nullopt, true},
      {"not in the guild", "outsider", std::nullopt, false, false, "guild-required", false},
      {"refused at once", "abc", Reply::text(401, ""), false, false, "session-expired", false},
      // No usable answer: the exchange's state stands until the next request.
      {"platform failing", "abc", Reply::text(500, ""), true, true, std::nullopt, true},
  };
  for (const auto& c : cases) {
    if (c.me) w_.platform.script("GET", "/auth/desktop/me", *c.me);
    // The exchange of the row before ended its sign-in, so each row opens its own.
    kestrova_login_url(s_);
    // The platform counts across all rows, so the check is for one more than before.
    size_t asked = w_.platform.count("/auth/desktop/me");
    auto got = sign_in_from_link(s_, "vaelmorcorvan-map://auth?code=" + c.code);
    // Holds for the refused rows too: a refusal by the account request comes back as a signed-out
    // state with its error, not as a failed result.
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
    EXPECT_EQ(w_.platform.count("/auth/desktop/me"), asked + 1) << c.name;
    EXPECT_EQ(got->logged_in, c.logged_in) << c.name;
    EXPECT_EQ(got->guild_member, c.guild_member) << c.name;
    EXPECT_EQ(got->error, c.error) << c.name;
    EXPECT_EQ(has_token(), c.token_kept) << c.name;
    w_.platform.clear_script("GET", "/auth/desktop/me");
    (void)delete_platform_token(s_.tokens);
    // Token, script and cache are all reset, so no row can lean on what the one before left
    // behind.
    clear_auth_cache(s_);
  }
  // A link refused before any exchange asks nothing.
  auto refused = sign_in_from_link(s_, "vaelmorcorvan-map://auth?code=abc");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kNoSignInPending);
  expect_no_secret_logged();
}

TEST_F(AuthFlowTest, APendingSignInLastsFifteenMinutes) {
  kestrova_login_url(s_);
  // 900.5 seconds, half a second past the limit.
  w_.clock.advance(15 * 60 + 0.5);
  auto got = parse_auth_deep_link(s_, "vaelmorcorvan-map://auth?code=abc");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), kNoSignInPending);
  // parse_auth_deep_link also runs the exchange, so zero requests show that the pending check
  // comes first.
  EXPECT_EQ(w_.platform.requests().size(), 0u);

  kestrova_login_url(s_);  // pressing sign-in again starts a new one
  EXPECT_TRUE(parse_auth_deep_link(s_, "vaelmorcorvan-map://auth?code=abc").has_value());
}

TEST_F(AuthFlowTest, AFailedLinkLeavesTheSignInPending) {
  kestrova_login_url(s_);
  std::vector<AuthState> announced;
  auto changed = [&](const AuthState& a) { announced.push_back(a); };
  handle_sign_in_link(s_, "vaelmorcorvan-map://login?code=abc", changed);
  // The first link fails on its host without a request; this one reaches the platform and is
  // refused there. Neither may use up the sign-in.
  handle_sign_in_link(s_, "vaelmorcorvan-map://auth?code=unknown-code", changed);
  EXPECT_TRUE(announced.empty());
  EXPECT_EQ(logs_.warnings(), (std::vector<std::string>{"vaelmor_overlay_lib deep-link auth failed: bad-host",
                                                        R"(vaelmor_overlay_lib deep-link auth failed: {"error":"invalid-code"})"}));
  // Works without a new kestrova_login_url, so it is still the first sign-in that lets it through.
  handle_sign_in_link(s_, "vaelmorcorvan-map://auth?code=abc", changed);
  EXPECT_EQ(announced.size(), 1u);
  expect_no_secret_logged();
}

TEST_F(AuthFlowTest, TheSignInStaysPendingWhenTheTokenCannotBeStored) {
  kestrova_login_url(s_);
  // A plain file stands where the token's folder would have to be, so the store cannot write below
  // it. Unlike missing permissions, this also stops a run as root.
  test::write_file(w_.dir.path() / "blocked", "a file");
  Session blocked(testing::http_for(w_.platform.base_url()),
                  TokenStore{w_.dir.path() / "blocked" / "token.bin", w_.protection.get()}, w_.clock);
  // Each session keeps its own pending sign-in, and the call above opened only the one of s_.
  blocked.sign_in.begin(w_.clock.monotonic_seconds());
  EXPECT_FALSE(parse_auth_deep_link(blocked, "vaelmorcorvan-map://auth?code=abc").has_value());
  // The sign-in ends only once the token is on disk, so the user can try again after a failed
  // write.
  EXPECT_TRUE(blocked.sign_in.pending(w_.clock.monotonic_seconds()));
}

TEST_F(AuthFlowTest, ThePagesOwnExchangeNeedsNoPendingSignInAndEndsOne) {
  // Nothing is pending at this point, and the exchange works all the same.
  ASSERT_TRUE(exchange_auth_code(s_, "abc").has_value());
  kestrova_login_url(s_);
  ASSERT_TRUE(exchange_auth_code(s_, "abc").has_value());
  // With the pending sign-in ended, a link that arrives late can no longer replace the account
  // just signed in.
  EXPECT_FALSE(s_.sign_in.pending(w_.clock.monotonic_seconds()));
}

TEST_F(AuthFlowTest, SignOutSendsOnlyTheBearerAndDeletesTheFile) {
  ASSERT_TRUE(exchange_auth_code(s_, "abc").has_value());
  // Fills the cache, so that the empty stored_at below shows it was cleared and not merely never
  // set.
  ASSERT_TRUE(platform_access_allowed(s_));
  ASSERT_TRUE(platform_logout(s_).has_value());
  EXPECT_FALSE(has_token());
  EXPECT_FALSE(s_.account.stored_at());

  auto recs = w_.platform.requests_to(kLogout);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].request_line, "POST /auth/desktop/logout HTTP/1.1");
  EXPECT_EQ(recs[0].header("Authorization"), "Bearer fixture-token-abc");
  EXPECT_FALSE(recs[0].header("X-Overlay-Version"));
  EXPECT_FALSE(recs[0].header("Content-Type"));
  EXPECT_FALSE(recs[0].header("Expect"));
  EXPECT_TRUE(recs[0].body.empty());
  EXPECT_FALSE(platform_access_allowed(s_));
  expect_no_secret_logged();
}

TEST_F(AuthFlowTest, SignOutWithoutATokenAsksNothing) {
  ASSERT_TRUE(platform_logout(s_).has_value());
  EXPECT_EQ(w_.platform.requests().size(), 0u);
}

TEST_F(AuthFlowTest, SignOutSucceedsWhenThePlatformIsUnreachableOrRefuses) {
  ASSERT_TRUE(exchange_auth_code(s_, "abc").has_value());
  // The platform's answer does not decide a sign-out: the local token goes even after a 500 or
  // with no connection.
  w_.platform.script("POST", kLogout, Reply::text(500, "down"));
  ASSERT_TRUE(platform_logout(s_).has_value());
  EXPECT_FALSE(has_token());

  // The sign-out above deleted the token, and a new one can only be had while the platform still
  // answers.
  ASSERT_TRUE(exchange_auth_code(s_, "abc").has_value());
  w_.make_unreachable();
  ASSERT_TRUE(platform_logout(s_).has_value());
  EXPECT_FALSE(has_token());
}

TEST_F(AuthFlowTest, SignOutGivesUpAfterTenSeconds) {
  ASSERT_TRUE(exchange_auth_code(s_, "abc").has_value());
  Reply hung = Reply::text(204, "");
  // Far longer than the limit, so it is the client giving up that ends the call and not a late
  // reply.
  hung.delay = std::chrono::seconds(30);
  w_.platform.script("POST", kLogout, hung);
  // Real time on purpose: the world's clock moves only by hand and could not measure a wait on the
  // network.
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(platform_logout(s_).has_value());
  double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The range leaves half a second below the ten for timer rounding and two above for a busy
  // machine.
  EXPECT_GE(took, 9.5);
  EXPECT_LT(took, 12.0);
  EXPECT_FALSE(has_token());
}

TEST_F(AuthFlowTest, AFailedDeleteKeepsTheCache) {
  ASSERT_TRUE(exchange_auth_code(s_, "abc").has_value());
  ASSERT_TRUE(platform_access_allowed(s_));
  std::filesystem::remove(w_.token_file());
  // A folder with something in it takes the token file's place: deleting it as a file fails, where
  // an empty folder might still be removed.
  std::filesystem::create_directories(w_.token_file() / "inside");
  auto out = platform_logout(s_);
  // A platform that fails is passed over, but a token that cannot be deleted is reported to the
  // caller.
  ASSERT_FALSE(out.has_value());
  // The cache is cleared only after the delete has worked, so a failed sign-out leaves the account
  // state as it was.
  EXPECT_TRUE(s_.account.stored_at().has_value());
}

}  // namespace
}  // namespace vo::kestrova
