/*
 * Drives friends_api_request against a fake platform server and checks both sides of a call: the
 * value or error text that comes back and the requests the platform recorded. The fixture builds a
 * fresh environment per call from the platform's address, a token and a CA file; tests that need
 * another time-out or address alter their own copy. Replies are scripted before the call that
 * fetches them, while unscripted voice and profile routes are answered by the platform itself. The
 * last test goes through the friends_api command of the running module, which takes its address
 * and token from the room's environment.
 */
#include "src/maproom/friends_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "src/commands/context.h"
#include "src/maproom/running.h"
#include "tests/support/app_world.h"
#include "tests/support/fake_platform.h"
#include "src/net/answer_caps.h"
#include "tests/support/http_server.h"

namespace vo::maproom {
namespace {

using test::FakePlatform;
using test::HttpServer;
using test::RecordedRequest;
using test::Reply;

// The fake platform accepts this token and answers a different one with UNAUTHORIZED. Two failure
// tests also search the error text for it, because an error must not carry the token.
constexpr std::string_view kToken = "fixture-token-abc";

class FriendsApiTest : public ::testing::Test {
 protected:
  // Drops a value inherited from the shell that runs the tests, so the CA file set in env() is the
  // one in play.
  void SetUp() override { ::unsetenv("VAELMOR_CA_FILE"); }

  // Passing std::nullopt gives a signed-out caller. The token is captured by value, but base_url
  // captures this, so the result must not outlive the fixture.
  FriendsApiEnv env(std::optional<std::string> token = std::string(kToken)) {
    FriendsApiEnv e;
    e.base_url = [this] { return platform_.base_url(); };
    e.load_token = [token] { return token; };
    e.ca_file = FakePlatform::ca_file();
    return e;
  }
  std::expected<json::Value, std::string> call(std::string_view method, std::string_view path,
                                               std::optional<json::Value> body = std::nullopt) {
    return friends_api_request(env(), method, path, body);
  }
  // Returns the records by value, so a size taken before a call can be compared with the size
  // after it.
  std::vector<RecordedRequest> sent() { return platform_.requests(); }

  // GoogleTest builds a new fixture for each test, so scripts and recorded requests do not carry
  // over from one test to the next.
  FakePlatform platform_;
};

// The named headers in the order they were sent (others left out).
std::vector<std::string> order_of(const RecordedRequest& r, const std::vector<std::string>& names) {
  // Names are matched with exact case, and a header sent twice is listed twice. Equality with the
  // expected list therefore proves presence, order and the absence of repeats at once.
  std::vector<std::string> out;
  for (const auto& [k, v] : r.headers)
    if (std::find(names.begin(), names.end(), k) != names.end()) out.push_back(k);
  return out;
}

TEST_F(FriendsApiTest, PathTableAdmitsTheFamilyAndRefusesEverythingElseBeforeAnyRequest) {
  struct Case {
    std::string path;
    std::optional<std::string> requested;  // the target sent; none: refused with INVALID_PATH
  };
  // /auth/voice and /auth/voice/token match whole, so /auth/voicex and /auth/voice/token/x fail,
  // while /auth/profiles/ and /api/ take a tail. Matching is case-sensitive, and bare /api is
  // refused. The explicit length 8 keeps the NUL byte inside its string; built from the literal
  // alone it would end at /api/a and no longer test a control byte.
  const std::vector<Case> cases{
      {" /auth/voice ", "/auth/voice"},
      {"\u00a0/auth/voice\t", "/auth/voice"},  // Unicode white space trims too
      {"/auth/voice/token", "/auth/voice/token"},
      {"/auth/profiles", "/auth/profiles"},
      {"/auth/profiles/abc", "/auth/profiles/abc"},
      {"/api/anything?x=1", "/api/anything?x=1"},
      {"/api/me/wallet", "/api/me/wallet"},
      {"/auth/voicex", std::nullopt},
      {"/auth/profile", std::nullopt},
      {"/auth/voice/token/x", std::nullopt},
      {"/API/me/wallet", std::nullopt},
      {"/api", std::nullopt},
      {"/ap", std::nullopt},
      {"", std::nullopt},
      {"/auth/profiles/../me", std::nullopt},
      {"/api/a..b", std::nullopt},
      // Encoded dot segments, backslashes and control bytes would leave the family once a
      // server or proxy decodes or normalises the path.
      {"/api/%2E%2e/x", std::nullopt},
      {"/api/%2e%2E/auth/desktop/me", std::nullopt},
      {"/api/.%2e/x", std::nullopt},
      {"/auth/profiles/%2e", std::nullopt},
      {"/api/a\\b", std::nullopt},
      {"/api/a\\..\\b", std::nullopt},
      {"/api/a b", std::nullopt},
      {"/api/a\nHost: evil", std::nullopt},
      {"/api/a\rb", std::nullopt},
      {std::string("/api/a\0b", 8), std::nullopt},
      {"/api/a\x7f", std::nullopt},
      {"https://evil.example/api/x", std::nullopt},
  };
  for (const Case& c : cases) {
    // Records pile up over the loop, so each case is measured against the count just before its
    // own call.
    const size_t before = sent().size();
    auto r = call("GET", c.path);
    if (c.requested) {
      // Must be an ASSERT: back() on an empty list would be undefined. The answer to an admitted
      // path is not examined, only the target that reached the platform.
      ASSERT_EQ(sent().size(), before + 1) << c.path;
      EXPECT_EQ(sent().back().target, *c.requested) << c.path;
    } else {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error(), "INVALID_PATH") << c.path;
      EXPECT_EQ(sent().size(), before) << c.path;
    }
  }
}

TEST_F(FriendsApiTest, NoTokenBeatsABadMethodAndABadMethodSendsNothing) {
  auto no_token = friends_api_request(env(std::nullopt), "PATCH", "/auth/voice", std::nullopt);
  ASSERT_FALSE(no_token);
  // PATCH is not an accepted method either, so this answer shows that the token is looked at
  // before the method.
  EXPECT_EQ(no_token.error(), "LOGIN_REQUIRED");
  // A bad path is reported first of all.
  auto bad_path = friends_api_request(env(std::nullopt), "PATCH", "/nope", std::nullopt);
  // Token and method are as bad as in the call above and only the path differs, which fixes the
  // order of checks as path, token, method.
  EXPECT_EQ(bad_path.error(), "INVALID_PATH");

  // HEAD is real HTTP but not accepted here. White space is trimmed at the ends only, so "G ET"
  // stays invalid while "get\n" becomes GET.
  for (std::string_view method : {"PATCH", "", "G ET", "HEAD", "get\n"}) {
    auto r = call(method, "/auth/voice");
    if (method == "get\n") {
      EXPECT_TRUE(r) << "trailing white space trims";
      continue;
    }
    ASSERT_FALSE(r) << method;
    EXPECT_EQ(r.error(), "INVALID_METHOD") << method;
  }
  // The count covers the whole test: the one request is the trimmed "get\n", and the signed-out,
  // bad-path and bad-method calls added none.
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(FriendsApiTest, MethodsAreTrimmedAndUpperCasedAndHeadersComeInTheirOrder) {
  // Only the /api/x replies need a script; the platform answers GET /auth/voice on its own.
  platform_.script("POST", "/api/x", Reply::json("{}"));
  platform_.script("DELETE", "/api/x", Reply::json("{}"));
  ASSERT_TRUE(call(" post ", "/api/x"));
  ASSERT_TRUE(call("Get", "/auth/voice"));
  ASSERT_TRUE(call("delete", "/api/x", json::Value{{"dropped", true}}));
  ASSERT_TRUE(call("POST", "/api/x", json::Value{{"b", 1}, {"a", "z"}}));

  auto recs = sent();
  // The indexing below relies on this count, with records in the order of the four calls above.
  ASSERT_EQ(recs.size(), 4u);
  const std::vector<std::string> names{"Authorization", "X-Overlay-Version", "Accept", "Content-Type"};

  EXPECT_EQ(recs[0].method, "POST");
  EXPECT_EQ(order_of(recs[0], names), names);
  EXPECT_EQ(recs[0].header("Authorization"), "Bearer fixture-token-abc");
  EXPECT_EQ(recs[0].header("X-Overlay-Version"), "0.2.40");
  EXPECT_EQ(recs[0].header("Accept"), "application/json");
  EXPECT_EQ(recs[0].header("Content-Type"), "application/json");
  EXPECT_EQ(recs[0].body, "{}");  // an absent body is the empty object

  EXPECT_EQ(recs[1].method, "GET");
  // A GET has no body, so Content-Type is missing from the list while the other three headers keep
  // their order.
  EXPECT_EQ(order_of(recs[1], names), (std::vector<std::string>{"Authorization", "X-Overlay-Version", "Accept"}));
  EXPECT_TRUE(recs[1].body.empty());

  EXPECT_EQ(recs[2].method, "DELETE");
  EXPECT_TRUE(recs[2].body.empty());  // a DELETE never carries the caller's body
  EXPECT_FALSE(recs[2].header("Content-Type"));

  // The caller names b before a, yet the body goes out with a first, so callers cannot rely on
  // their own member order.
  EXPECT_EQ(recs[3].body, R"({"a":"z","b":1})");
}

TEST_F(FriendsApiTest, AnswersBecomeValuesOrOneShortErrorText) {
  struct Case {
    Reply reply;
    std::expected<json::Value, std::string> want;
  };
  // A 204 with no body must read as an empty object, not as null or as raw text.
  Reply no_content;
  no_content.status = 204;
  // On success, blank text gives {}, valid JSON is passed on as it is, even null, and other text
  // is wrapped under "raw". On failure only a string "error" member of an object becomes the
  // error, even when it is empty; an object there, an array or plain text all fall back to
  // REQUEST_FAILED.
  const std::vector<Case> cases{
      {Reply::text(200, "OK"), json::Value{{"raw", "OK"}}},
      {no_content, json::Value::object()},
      {Reply::text(200, " \n\t "), json::Value::object()},
      {Reply::json("null"), json::Value(nullptr)},
      {Reply::json("[1,2]"), json::Value::array({1, 2})},
      {Reply::json(R"({"profiles":[]})"), json::Value{{"profiles", json::Value::array()}}},
      {Reply::text(200, " not json "), json::Value{{"raw", " not json "}}},  // untrimmed
      {Reply::json(R"({"error":"GUILD_MEMBERSHIP_REQUIRED"})", 403), std::unexpected("GUILD_MEMBERSHIP_REQUIRED")},
      {Reply::json(R"({"error":""})", 409), std::unexpected("")},
      {Reply::text(500, "Internal Server Error"), std::unexpected("REQUEST_FAILED")},
      {Reply::json(R"({"error":{"code":"X"}})", 400), std::unexpected("REQUEST_FAILED")},
      {Reply::json(R"(["error"])", 400), std::unexpected("REQUEST_FAILED")},
      {Reply::text(404, ""), std::unexpected("REQUEST_FAILED")},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // Scripting and calling go in pairs, so each reply belongs to the request right after it.
    platform_.script("GET", "/api/case", cases[i].reply);
    auto r = call("GET", "/api/case");
    EXPECT_EQ(r, cases[i].want) << "case " << i;
  }
}

TEST_F(FriendsApiTest, AnswerBytesThatAreNotUtf8StillGiveAValue) {
  // The literal is split because a hex escape takes every hex digit that follows, and "\xffb"
  // would be read as one oversized character.
  platform_.script("GET", "/api/bytes", Reply::text(200, "a\xff" "b"));
  auto r = call("GET", "/api/bytes");
  ASSERT_TRUE(r) << r.error();
  // The invalid byte 0xFF becomes U+FFFD, which is EF BF BD in UTF-8; its neighbours stay.
  EXPECT_EQ((*r)["raw"], "a\xef\xbf\xbd" "b");
  EXPECT_FALSE(json::write(*r).empty());
}

TEST_F(FriendsApiTest, AnAnswerPastThePassThroughsCapIsABodyError) {
  const uint64_t cap = net::answer_cap(net::AnswerKind::RoomApi);
  // The zeros compress to far less than the cap, so the call can only fail if the limit counts
  // decoded bytes. One byte over the cap is enough.
  Reply bomb = Reply::json(test::gzip_of_zeros(cap + 1));
  bomb.headers.push_back({"Content-Encoding", "gzip"});
  platform_.script("GET", "/auth/profiles", bomb);
  auto r = call("GET", "/auth/profiles");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "request or response body error for url (" + platform_.base_url() + "/auth/profiles)");
}

TEST_F(FriendsApiTest, TheBearerNeverFollowsARedirectToAnotherHost) {
  // A second server with its own address, so the redirect leaves the platform's origin.
  HttpServer elsewhere(HttpServer::Mode::Plain);
  elsewhere.route("GET", "/landing", Reply::json(R"({"ok":true})"));
  platform_.script("GET", "/api/moved", Reply::redirect(302, elsewhere.url("/landing")));
  auto r = call("GET", "/api/moved");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, (json::Value{{"ok", true}}));
  ASSERT_EQ(elsewhere.requests().size(), 1u);
  // The redirect is followed, since the landing answer came back, but the token must be gone on
  // the second hop.
  EXPECT_FALSE(elsewhere.requests()[0].header("Authorization"));
  ASSERT_EQ(platform_.requests_to("/api/moved").size(), 1u);
  // Shows that the first hop did carry the token, so its absence above is due to the redirect.
  EXPECT_EQ(platform_.requests_to("/api/moved")[0].header("Authorization"), "Bearer fixture-token-abc");
}

TEST_F(FriendsApiTest, ASilentServerEndsTheCallWithTheClientsTimeOutText) {
  Reply slow = Reply::json("{}");
  // The reply waits 3000 ms against a 300 ms limit, ten times as long, which leaves room for a
  // slow test machine.
  slow.delay = std::chrono::milliseconds(3000);
  platform_.script("GET", "/api/slow", slow);
  FriendsApiEnv e = env();
  e.timeout = std::chrono::milliseconds(300);
  auto r = friends_api_request(e, "GET", "/api/slow", std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("error sending request for url (")) << r.error();
  EXPECT_EQ(r.error().find(kToken), std::string::npos);
  // The real default is read from a fresh environment, so the test need not wait 20 seconds for
  // it.
  EXPECT_EQ(FriendsApiEnv{}.timeout, std::chrono::seconds(20));
}

TEST_F(FriendsApiTest, APlainHttpPlatformOffLoopbackSendsNothing) {
  FriendsApiEnv e = env();
  e.base_url = [] { return std::string("http://platform.example"); };
  auto r = friends_api_request(e, "GET", "/auth/voice", std::nullopt);
  ASSERT_FALSE(r);
  // The prefix differs from the "error sending request" of the time-out test: the request is
  // refused while it is being built, before a connection is tried.
  EXPECT_TRUE(r.error().starts_with("builder error")) << r.error();
  EXPECT_EQ(r.error().find(kToken), std::string::npos);
}

TEST_F(FriendsApiTest, TheFakePlatformAnswersVoiceAndProfiles) {
  auto voice = call("GET", "/auth/voice");
  ASSERT_TRUE(voice) << voice.error();
  EXPECT_EQ((*voice)["config"]["enabled"], true);
  EXPECT_EQ((*voice)["eligible"], true);
  auto token = call("POST", "/auth/voice/token");
  ASSERT_TRUE(token) << token.error();
  EXPECT_TRUE((*token)["url"].is_string());
  EXPECT_TRUE((*token)["token"].is_string());

  json::Value profile{{"name", "Base"},
                      {"marks", json::Value::array({json::Value{{"lat", 1}, {"long", 2}, {"label", ""}}})},
                      {"notes", json::Value::array()},
                      {"lines", json::Value::array()}};
  auto saved = call("POST", "/auth/profiles", profile);
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_EQ((*saved)["profiles"].size(), 1u);
  EXPECT_EQ((*saved)["profiles"][0]["name"], "Base");
  // The platform answers with the number of marks, not the list that was posted.
  EXPECT_EQ((*saved)["profiles"][0]["marks"], 1);
  // The posted profile has no id; the platform assigns one, and the DELETE path needs it.
  std::string id = (*saved)["profiles"][0]["id"];
  auto removed = call("DELETE", "/auth/profiles/" + id);
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_TRUE((*removed)["profiles"].empty());

  auto stranger = friends_api_request(env("not-a-token"), "GET", "/auth/profiles", std::nullopt);
  EXPECT_EQ(stranger.error(), "UNAUTHORIZED");
}

TEST_F(FriendsApiTest, TheCommandOfTheRunningModuleCarriesTheRoomsTokenAndAddress) {
  vo::test::AppWorld app{{.application = true}};
  RoomEnv room_env;
  room_env.base_url = [this] { return platform_.base_url(); };
  room_env.load_token = [] { return std::optional<std::string>(std::string(kToken)); };
  room_env.ca_file = FakePlatform::ca_file().string();
  // Does nothing, so no room socket is opened.
  room_env.start_connection = [](Room&) {};
  auto client = std::make_shared<RoomClient>(std::move(room_env));
  commands::Module module = running_module(client);
  // Hides the fixture's call() on purpose of the lookup: it finds the command by name and parses
  // the arguments from JSON text, and the answer is JSON text too.
  auto call = [&](std::string_view name, std::string_view args) -> commands::Reply {
    commands::Context ctx{*app.app, module.clients};
    for (const commands::CommandEntry& e : module.commands)
      if (e.name == name) return e.call(ctx, commands::Args::parse(args));
    return std::unexpected(std::string("no such command"));
  };
  auto voice = call("friends_api", R"({"method":"GET","path":"/auth/voice","body":null})");
  ASSERT_TRUE(voice) << voice.error();
  EXPECT_TRUE(voice->starts_with(R"({"config":{"enabled":true,)")) << *voice;
  EXPECT_EQ(call("friends_api", R"({"method":"GET","path":"/auth/../desktop/me"})").error(), "INVALID_PATH");
  EXPECT_EQ(call("voice_set_share", R"({"field":"sharename","enabled":true})").error(), "INVALID_SHARE_FIELD");
  EXPECT_EQ(call("voice_set_range", R"({"range":"near"})").value(), "null");
}

}  // namespace
}  // namespace vo::maproom
