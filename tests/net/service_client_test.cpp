/*
 * Checks how ServiceClient turns a ServiceCall into an HTTP request and how read_answer parses
 * what comes back. The fixture points VAELMOR_KESTROVA_URL at a local server, which overrides the
 * base URL in the config, so the variable has to be set before a client is created. Tests then
 * send calls and compare the recorded requests, the parsed records or the error texts. Transport
 * trouble is an error from send, while an unreadable body is an error from read_answer, whatever
 * the status.
 */
#include "src/net/service_client.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/http_server.h"

namespace vo::net {
namespace {

using test::HttpServer;
using test::RecordedRequest;
using test::Reply;

// The recorded headers without those the transport adds on its own.
std::vector<std::pair<std::string, std::string>> own_headers(const RecordedRequest& r) {
  std::vector<std::pair<std::string, std::string>> out;
  // The order sent is kept and duplicates are not merged, so comparing the result with an expected
  // list checks both. Content-Type stays in because the client itself decides when to send it.
  for (const auto& [k, v] : r.headers)
    if (k != "Host" && k != "Accept" && k != "Accept-Encoding" && k != "Content-Length") out.push_back({k, v});
  return out;
}

struct Account {
  std::string id;
  bool member = false;
};

// The reader remembers a failure, so all fields are read first and ok() is asked once at the end;
// error() is dereferenced only when it is false. A partly filled Account is never returned.
std::expected<Account, std::string> read_account(const json::Value& v) {
  json::RecordReader r(v, "struct Account");
  Account a;
  r.req_string("id", a.id);
  r.req_bool("member", a.member);
  if (!r.ok()) return std::unexpected(*r.error());
  return a;
}

class ServiceClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VAELMOR_KESTROVA_URL", (server.base_url() + "/").c_str(), 1);  // a trailing "/" is dropped
  }
  // Runs even when an assertion ended the test early, so neither the server's address nor a value
  // set by a test reaches later tests.
  void TearDown() override { ::unsetenv("VAELMOR_KESTROVA_URL"); }
  HttpServer server;
  // The default base URL lies under the reserved .invalid domain, so a test that lost the override
  // could not reach a real host.
  ServiceClientConfig config{Service::Kestrova, "https://platform.invalid", "vaelmor-overlay/2.0 (test)",
                             std::chrono::milliseconds(15000)};
};

TEST_F(ServiceClientTest, SharedHeadersInTheirOrderForEachRequestFamily) {
  // Answers the paths without a route of their own, so the table below needs no registration per
  // case.
  server.set_fallback([](const RecordedRequest&) { return Reply::json(R"({"ok":true})"); });
  ServiceClient client(config);
  EXPECT_EQ(client.base_url(), server.base_url());
  struct Case {
    ServiceCall call;
    std::string line;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
  };
  // Between them the cases cover each optional part: no bearer means no Authorization,
  // version_header = false drops X-Overlay-Version, and extra headers come last. A json_body is
  // written with sorted keys, so slot, a goes out as a, slot, whereas json_text keeps z before a.
  const std::vector<Case> cases = {
      {{.method = "GET", .path = "/api/me/storage?fast=1", .bearer = "tok en"},
       "GET /api/me/storage?fast=1 HTTP/1.1",
       {{"Authorization", "Bearer tok en"}, {"X-Overlay-Version", "0.2.40"}, {"User-Agent", "vaelmor-overlay/2.0 (test)"}},
       ""},
      {{.method = "POST", .path = "/api/me/storage/action", .bearer = "t", .json_body = json::Value{{"slot", "2"}, {"a", 1}}},
       "POST /api/me/storage/action HTTP/1.1",
       {{"Authorization", "Bearer t"},
        {"Content-Type", "application/json"},
        {"X-Overlay-Version", "0.2.40"},
        {"User-Agent", "vaelmor-overlay/2.0 (test)"}},
       R"({"a":1,"slot":"2"})"},
      {{.method = "POST", .path = "/auth/desktop/token", .version_header = false, .json_body = json::Value{{"code", "c"}}},
       "POST /auth/desktop/token HTTP/1.1",
       {{"Content-Type", "application/json"}, {"User-Agent", "vaelmor-overlay/2.0 (test)"}},
       R"({"code":"c"})"},
      // A record written in its declared order is sent as written.
      {{.method = "POST", .path = "/api/x", .bearer = "t", .version_header = false, .json_text = R"({"z":1,"a":2})"},
       "POST /api/x HTTP/1.1",
       {{"Authorization", "Bearer t"}, {"Content-Type", "application/json"}, {"User-Agent", "vaelmor-overlay/2.0 (test)"}},
       R"({"z":1,"a":2})"},
      {{.method = "GET", .path = "/api/public/pergaminos", .extra_headers = {{"X-Extra", "1"}}},
       "GET /api/public/pergaminos HTTP/1.1",
       {{"X-Overlay-Version", "0.2.40"}, {"User-Agent", "vaelmor-overlay/2.0 (test)"}, {"X-Extra", "1"}},
       ""},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    auto answer = client.send(cases[i].call);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 200);
    // Requests go out one at a time, so record i belongs to case i. Waiting for i + 1 records
    // makes the index below valid.
    ASSERT_TRUE(server.wait_for_requests(i + 1));
    RecordedRequest got = server.requests()[i];
    EXPECT_EQ(got.request_line, cases[i].line);
    EXPECT_EQ(own_headers(got), cases[i].headers) << cases[i].line;
    EXPECT_EQ(got.body, cases[i].body) << cases[i].line;
    EXPECT_FALSE(got.header("Expect")) << cases[i].line;
  }
}

TEST_F(ServiceClientTest, AnswersAreReadStrictlyWhateverTheirStatus) {
  // The unknown field "extra" must be ignored, while the repeated "id" in the next reply must be
  // an error and not let the later value win.
  server.route("GET", "/a", Reply::json(R"({"id":"7","member":true,"extra":[1]})"));
  server.route("GET", "/dup", Reply::json(R"({"id":"7","member":true,"id":"8"})"));
  server.route("GET", "/missing", Reply::json(R"({"id":"7"})", 403));
  server.route("GET", "/text", Reply::text(500, "oops"));
  ServiceClient client(config);
  auto ok = client.send({.path = "/a"});
  ASSERT_TRUE(ok);
  auto account = read_answer(*ok, read_account);
  ASSERT_TRUE(account) << account.error();
  EXPECT_EQ(account->id, "7");
  EXPECT_TRUE(account->member);
  EXPECT_EQ(read_answer(*client.send({.path = "/dup"}), read_account).error(), "duplicate field `id`");
  auto missing = client.send({.path = "/missing"});
  // The 403 does not keep the body from being read; the caller sees the status and the parse error
  // separately.
  EXPECT_EQ(missing->status, 403);
  EXPECT_EQ(read_answer(*missing, read_account).error(), "missing field `member`");
  EXPECT_FALSE(read_answer(*client.send({.path = "/text"}), read_account));
}

TEST_F(ServiceClientTest, TimeOutAndUnreachableAreErrorTexts) {
  Reply slow = Reply::json("{}");
  slow.delay = std::chrono::milliseconds(1500);
  server.route("GET", "/slow", slow);
  ServiceClient client(config);
  // The call's own 200 ms replaces the config's 15 s. The reply takes 1.5 s, so under the longer
  // limit it would arrive and the test would fail.
  auto late = client.send({.path = "/slow", .timeout = std::chrono::milliseconds(200)});
  ASSERT_FALSE(late);
  EXPECT_FALSE(late.error().empty());

  ::unsetenv("VAELMOR_KESTROVA_URL");
  // A new client is needed after the variable is removed; this one falls back to the config's base
  // URL and timeout.
  ServiceClient defaults(config);
  EXPECT_EQ(defaults.base_url(), "https://platform.invalid");
  EXPECT_EQ(defaults.build({.path = "/x"}).url, "https://platform.invalid/x");
  EXPECT_EQ(defaults.build({.path = "/x"}).timeout, std::chrono::milliseconds(15000));
  // Plain http is refused off loopback, so a bearer token never travels in clear.
  ::setenv("VAELMOR_KESTROVA_URL", "http://platform.example", 1);
  auto clear = ServiceClient(config).send({.path = "/auth/desktop/me", .bearer = "secret"});
  ASSERT_FALSE(clear);
  // The refusal text may end up in logs or on screen, so it must not contain the token.
  EXPECT_EQ(clear.error().find("secret"), std::string::npos) << clear.error();
}

TEST_F(ServiceClientTest, AnswersAreReadUpToTheClientsCap) {
  // One byte over the default cap of 4194304 once decoded, though only a small compressed body is
  // sent.
  Reply bomb = Reply::json(test::gzip_of_zeros(answer_cap(AnswerKind::Api) + 1));
  bomb.headers.push_back({"Content-Encoding", "gzip"});
  server.route("GET", "/auth/desktop/me", bomb);
  auto over = ServiceClient(config).send({.path = "/auth/desktop/me", .bearer = "t"});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "answer larger than 4194304 bytes");
  ServiceClientConfig wider = config;
  // Raising the cap by that single byte lets the same answer through, so the limit is inclusive
  // and comes from the client's config.
  wider.max_answer_bytes = answer_cap(AnswerKind::Api) + 1;
  auto within = ServiceClient(wider).send({.path = "/auth/desktop/me", .bearer = "t"});
  ASSERT_TRUE(within) << within.error();
  EXPECT_EQ(within->body.size(), answer_cap(AnswerKind::Api) + 1);
}

}  // namespace
}  // namespace vo::net
