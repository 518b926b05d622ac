/*
 * Checks the requests the platform client sends and how it reports what comes back, using local
 * HTTP servers that record each request. The fixture starts a TLS server and points the client at
 * it; a test adds routes, makes a call, then inspects the result and the recorded requests. An
 * answer with an error status still counts as a result, while transport, size, redirect and
 * address problems come back as error texts. The last tests need no server: they cover which base
 * addresses are accepted, the environment override and the default timeouts.
 */
#include "src/kestrova/platform_http.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/kestrova/kestrova_support.h"
#include "tests/support/http_server.h"
#include "tests/support/log_recorder.h"

namespace vo::kestrova {
namespace {

using test::HttpServer;
using test::RecordedRequest;
using test::Reply;

// Keeps the sending order and any repeats, which a lookup by name would not show.
std::vector<std::string> header_names(const RecordedRequest& r) {
  std::vector<std::string> out;
  for (const auto& [k, v] : r.headers) out.push_back(k);
  return out;
}

// The named headers in the order they were sent (others left out).
std::vector<std::string> order_of(const RecordedRequest& r, std::vector<std::string> names) {
  std::vector<std::string> out;
  for (const auto& n : header_names(r))
    if (std::find(names.begin(), names.end(), n) != names.end()) out.push_back(n);
  return out;
}

class PlatformHttpTest : public ::testing::Test {
 protected:
  // Runs after the members below are constructed but before the test body, so the variable is gone
  // by the time a request is made.
  void SetUp() override { ::unsetenv("VAELMOR_CA_FILE"); }
  HttpServer server_{HttpServer::Mode::Tls};
  // Must stay declared after server_, because it takes its address from it and members are built
  // in the order of declaration.
  PlatformHttp http_ = testing::http_for(server_.base_url());
};

TEST_F(PlatformHttpTest, GetCarriesTheBearerAndTheVersionInThatOrderAndKeepsTheQuery) {
  server_.route("GET", "/api/me/live-dino", Reply::json(R"({"online":true})"));
  auto res = platform_get(http_, "/api/me/live-dino?fast=1", "tok en/+=");
  ASSERT_TRUE(res.has_value()) << res.error();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, R"({"online":true})");

  auto recs = server_.requests();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].request_line, "GET /api/me/live-dino?fast=1 HTTP/1.1");
  // Content-Type and Expect are in the list of names so that their absence is checked together
  // with the order.
  EXPECT_EQ(order_of(recs[0], {"Authorization", "X-Overlay-Version", "Content-Type", "Expect"}),
            (std::vector<std::string>{"Authorization", "X-Overlay-Version"}));
  EXPECT_EQ(recs[0].header("Authorization"), "Bearer tok en/+=");  // sent exactly as stored
  EXPECT_EQ(recs[0].header("X-Overlay-Version"), "0.2.40");
  EXPECT_FALSE(recs[0].header("User-Agent"));
  EXPECT_TRUE(recs[0].body.empty());
}

TEST_F(PlatformHttpTest, PostSendsTheCompactBodyWithJsonTypeBetweenBearerAndVersion) {
  server_.route("POST", "/api/me/storage/action", Reply::json("{}"));
  // The body type differs from the one in the large-body test below, so platform_post_json is
  // exercised with both.
  json::Ordered body = json::Ordered::object();
  body["slot"] = "3";
  auto res = platform_post_json(http_, "/api/me/storage/action", "t", body);
  ASSERT_TRUE(res.has_value()) << res.error();

  auto recs = server_.requests();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].body, R"({"slot":"3"})");
  EXPECT_EQ(order_of(recs[0], {"Authorization", "Content-Type", "X-Overlay-Version", "Expect"}),
            (std::vector<std::string>{"Authorization", "Content-Type", "X-Overlay-Version"}));
  EXPECT_EQ(recs[0].header("Content-Type"), "application/json");
  auto names = header_names(recs[0]);
  // A lookup by name could hide a second Content-Type, so the names are counted.
  EXPECT_EQ(std::count(names.begin(), names.end(), "Content-Type"), 1);
}

TEST_F(PlatformHttpTest, AnEmptyPostGetsNoImplicitFormTypeAndNoExpect) {
  server_.route("POST", "/auth/desktop/logout", Reply::text(204, ""));
  // Neither a body nor the version header is asked for. An HTTP client may still add a form type
  // to a POST by itself, which the checks below rule out.
  PlatformCall call{.method = "POST", .path = "/auth/desktop/logout", .bearer = "t", .version_header = false};
  ASSERT_TRUE(platform_send(http_, call).has_value());
  auto recs = server_.requests();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_FALSE(recs[0].header("Content-Type"));
  EXPECT_FALSE(recs[0].header("Expect"));
  EXPECT_TRUE(recs[0].body.empty());
}

TEST_F(PlatformHttpTest, ALargeBodyIsSentWithoutWaitingForContinue) {
  // Answers with the number of body bytes received, so the test can tell that the whole body
  // arrived.
  server_.route("POST", "/big", [](const RecordedRequest& r) { return Reply::text(200, std::to_string(r.body.size())); });
  json::Value body = json::Value::object();
  // At 204800 characters the body is large enough for some HTTP clients to announce it with an
  // Expect header and wait for the server's go-ahead.
  body["text"] = std::string(200 * 1024, 'x');
  auto res = platform_post_json(http_, "/big", "t", body);
  ASSERT_TRUE(res.has_value()) << res.error();
  EXPECT_EQ(res->body, std::to_string(json::write(body).size()));
  EXPECT_FALSE(server_.requests()[0].header("Expect"));
}

TEST_F(PlatformHttpTest, AnyStatusIsAnAnswer) {
  server_.route("GET", "/x", Reply::text(500, "down"));
  auto res = platform_get(http_, "/x", "t");
  // A 500 still gives a value here, so callers must look at ok() or the status before they use the
  // body.
  ASSERT_TRUE(res.has_value()) << res.error();
  EXPECT_EQ(res->status, 500);
  EXPECT_FALSE(res->ok());
  EXPECT_EQ(res->body, "down");
}

TEST_F(PlatformHttpTest, StatusTextsCarryTheStandardPhrase) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(401), "401 Unauthorized");
  // A code without a standard phrase still gets a text, so messages built from it keep their
  // shape.
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

TEST_F(PlatformHttpTest, AnUnreachableHostIsASendErrorNamingTheUrl) {
  PlatformHttp http = testing::http_for(testing::unreachable_base_url());
  auto res = platform_get(http, "/auth/desktop/me", "secret-token");
  ASSERT_FALSE(res.has_value());
  // Comparing the whole text also shows that the token is not part of it.
  EXPECT_EQ(res.error(), "error sending request for url (" + http.base_url + "/auth/desktop/me)");
}

TEST_F(PlatformHttpTest, BrokenAnswersNameTheirKindOfFailure) {
  Reply truncated = Reply::json("{\"a\":");
  // The body is 5 bytes long but 100 are promised, so the answer ends before it is complete.
  truncated.headers.push_back({"Content-Length", "100"});
  Reply bad_gzip = Reply::json("not gzip at all");
  // Declares gzip over plain text. All the promised bytes arrive, and the failure lies in
  // unpacking them, which is why it has a text of its own.
  bad_gzip.headers.push_back({"Content-Encoding", "gzip"});
  server_.route("GET", "/truncated", truncated);
  server_.route("GET", "/bad-gzip", bad_gzip);
  auto t = platform_get(http_, "/truncated", "t");
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error(), "request or response body error for url (" + server_.url("/truncated") + ")");
  auto g = platform_get(http_, "/bad-gzip", "t");
  ASSERT_FALSE(g.has_value());
  EXPECT_EQ(g.error(), "error decoding response body for url (" + server_.url("/bad-gzip") + ")");
}

// An account answer that inflates past its cap fails as a body error instead of filling
// memory; the log names the cap, never the token.
TEST_F(PlatformHttpTest, AnAnswerPastItsCapIsABodyError) {
  // The cap is 4194304 bytes, the number in the log line below. One answer passes it by one byte
  // after unpacking and one passes it by one byte as sent, so the limit holds for both forms. The
  // third is cap - 2 spaces plus the two characters "{}", exactly the cap, and must get through.
  const uint64_t cap = net::answer_cap(net::AnswerKind::Api);
  Reply bomb = Reply::json(test::gzip_of_zeros(cap + 1));
  bomb.headers.push_back({"Content-Encoding", "gzip"});
  server_.route("GET", "/auth/desktop/me", bomb);
  Reply plain = Reply::json(std::string(cap + 1, ' '));
  server_.route("GET", "/api/me/storage", plain);
  server_.route("GET", "/api/me/graveyard", Reply::json(std::string(cap - 2, ' ') + "{}"));
  test::LogRecorder logs;
  for (const char* path : {"/auth/desktop/me", "/api/me/storage"}) {
    auto res = platform_get(http_, path, "secret-token");
    ASSERT_FALSE(res.has_value()) << path;
    EXPECT_EQ(res.error(), "request or response body error for url (" + server_.url(path) + ")");
    EXPECT_TRUE(logs.any_contains(std::string("GET ") + path + ": answer larger than 4194304 bytes")) << path;
  }
  EXPECT_FALSE(logs.any_contains("secret-token"));
  auto within = platform_get(http_, "/api/me/graveyard", "secret-token");
  ASSERT_TRUE(within.has_value()) << within.error();
  EXPECT_EQ(within->body.size(), cap);
}

TEST_F(PlatformHttpTest, OneTimeOutBoundsTheWholeRequest) {
  Reply slow = Reply::json("{}");
  // The answer would take 5 seconds and the client allows 400 ms. Finishing in under 3 seconds
  // proves that the timeout ended the call, with some slack for a busy machine.
  slow.delay = std::chrono::seconds(5);
  server_.route("GET", "/slow", slow);
  http_.timeout = std::chrono::milliseconds(400);
  auto start = std::chrono::steady_clock::now();
  auto res = platform_get(http_, "/slow", "t");
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(res.has_value());
  // A timeout has the same text as an unreachable host, so a caller cannot tell them apart by the
  // message.
  EXPECT_EQ(res.error(), "error sending request for url (" + server_.url("/slow") + ")");
  EXPECT_LT(took, std::chrono::seconds(3));
}

TEST_F(PlatformHttpTest, PlainHttpIsRefusedOffLoopbackBeforeAnythingIsSent) {
  PlatformHttp http = testing::http_for("http://kestrova.example");
  auto res = platform_get(http, "/auth/desktop/me", "secret-token");
  ASSERT_FALSE(res.has_value());
  // A builder error, unlike the sending error of an unreachable host, means the address was
  // refused while the request was being put together.
  EXPECT_EQ(res.error(), "builder error for url (http://kestrova.example/auth/desktop/me)");
}

TEST_F(PlatformHttpTest, PlainHttpServesALoopbackPlatform) {
  HttpServer plain(HttpServer::Mode::Plain);
  plain.route("GET", "/auth/desktop/me", Reply::json("{}"));
  auto res = platform_get(testing::http_for(plain.base_url()), "/auth/desktop/me", "t");
  ASSERT_TRUE(res.has_value()) << res.error();
  EXPECT_EQ(plain.request_count(), 1u);
}

TEST_F(PlatformHttpTest, TheBearerIsDroppedOnARedirectToAnotherHost) {
  HttpServer other(HttpServer::Mode::Tls);
  other.route("GET", "/landing", Reply::json("{}"));
  std::string elsewhere = "https://localhost:" + std::to_string(other.port()) + "/landing";
  server_.route("GET", "/moved", Reply::redirect(307, elsewhere));
  server_.route("GET", "/here", Reply::redirect(302, "/landing-here"));
  server_.route("GET", "/landing-here", Reply::json("{}"));

  ASSERT_TRUE(platform_get(http_, "/moved", "secret-token").has_value());
  ASSERT_EQ(other.request_count(), 1u);
  auto away = other.requests()[0];
  EXPECT_FALSE(away.header("Authorization"));
  // The version header still goes to the new host; only the bearer is held back.
  EXPECT_EQ(away.header("X-Overlay-Version"), "0.2.40");

  // Within the platform's own origin the bearer stays.
  ASSERT_TRUE(platform_get(http_, "/here", "secret-token").has_value());
  // The server has recorded /moved, /here and /landing-here by now, so the last entry is the
  // request made after the local redirect.
  auto recs = server_.requests();
  ASSERT_EQ(recs.back().path, "/landing-here");
  EXPECT_EQ(recs.back().header("Authorization"), "Bearer secret-token");
}

TEST_F(PlatformHttpTest, ARedirectToPlainHttpElsewhereIsARedirectError) {
  server_.route("GET", "/downgrade", Reply::redirect(302, "http://kestrova.example/me"));
  auto res = platform_get(http_, "/downgrade", "secret-token");
  ASSERT_FALSE(res.has_value());
  // The error names the address first asked for, not the target of the redirect.
  EXPECT_EQ(res.error(), "error following redirect for url (" + server_.url("/downgrade") + ")");
}

TEST_F(PlatformHttpTest, PublicRequestsCarryOnlyTheVersion) {
  server_.route("GET", "/api/public/pergaminos", Reply::json("[]"));
  ASSERT_TRUE(platform_get_public(http_, "/api/public/pergaminos").has_value());
  // Copied out of the list, which is a temporary, so the record stays valid for the checks below.
  auto r = server_.requests()[0];
  EXPECT_FALSE(r.header("Authorization"));
  EXPECT_EQ(r.header("X-Overlay-Version"), "0.2.40");
}

TEST(PlatformBaseUrl, OnlyHttpsOrLoopbackPlainHttp) {
  struct Case {
    const char* base;
    bool ok;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"https://kestrova.gg", true},
           {"https://127.0.0.1:8443", true},
           {"http://127.0.0.1:8080", true},
           {"http://localhost:9", true},
           {"http://[::1]:9", true},
           {"http://kestrova.gg", false},
           {"http://10.0.0.1", false},
           {"ftp://kestrova.gg", false},
           {"kestrova.gg", false},
           {"https://user:pw@kestrova.gg", false},
           {"https://kestrova.gg?x=1", false},
           {"https://kestrova.gg#frag", false},
       }) {
    // The check returns the reason for a refusal, so an empty text means the address is accepted.
    EXPECT_EQ(check_platform_base_url(c.base).empty(), c.ok) << c.base;
  }
}

TEST(PlatformBaseUrl, TheEnvironmentOverridesTheBuiltInAddress) {
  const char* old = std::getenv("VAELMOR_KESTROVA_URL");
  // Copies the text at once, because the pointer from getenv may no longer be valid after the
  // variable is changed. The old value is put back at the end for the tests that follow in the
  // same process.
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::unsetenv("VAELMOR_KESTROVA_URL");
  EXPECT_EQ(platform_base_url(), "https://kestrova.gg");
  ::setenv("VAELMOR_KESTROVA_URL", "http://127.0.0.1:5000/", 1);
  // The trailing slash is dropped. Request paths begin with a slash, so keeping it would double
  // the slash in each address.
  EXPECT_EQ(platform_base_url(), "http://127.0.0.1:5000");
  if (saved) ::setenv("VAELMOR_KESTROVA_URL", saved->c_str(), 1);
  else ::unsetenv("VAELMOR_KESTROVA_URL");
}

TEST(PlatformBaseUrl, ARefusedOverrideIsLoggedAndSendsNothing) {
  const char* old = std::getenv("VAELMOR_KESTROVA_URL");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("VAELMOR_KESTROVA_URL", "http://kestrova.example", 1);
  test::LogRecorder logs;
  PlatformHttp http = platform_http_from_env();
  // The refused address is kept and not replaced by the built-in one, so a mistaken override shows
  // up as failed requests and does not quietly reach the real platform.
  EXPECT_EQ(http.base_url, "http://kestrova.example");
  EXPECT_EQ(logs.warnings(), std::vector<std::string>{"vaelmor_overlay_lib::auth::kestrova_platform platform address "
                                                      "http://kestrova.example refused: plain http refused for "
                                                      "non-loopback host kestrova.example"});
  auto res = platform_get(http, "/auth/desktop/me", "t");
  ASSERT_FALSE(res.has_value());
  EXPECT_TRUE(res.error().starts_with("builder error")) << res.error();
  if (saved) ::setenv("VAELMOR_KESTROVA_URL", saved->c_str(), 1);
  else ::unsetenv("VAELMOR_KESTROVA_URL");
}

TEST(PlatformHttpDefaults, FifteenSecondsForRequestsAndTenForSignOut) {
  PlatformHttp http;
  EXPECT_EQ(http.base_url, "https://kestrova.gg");
  EXPECT_EQ(http.timeout, std::chrono::seconds(15));
  // Sign-out has a limit of its own, so changing timeout leaves it as it is.
  EXPECT_EQ(http.logout_timeout, std::chrono::seconds(10));
}

}  // namespace
}  // namespace vo::kestrova
