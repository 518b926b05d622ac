/*
 * Drives perform and download_to_file against HttpServer instances running inside the test
 * process. A test registers replies for a method and path, sends a request, then checks the
 * returned answer and often also what the server recorded, since header order, dropped headers and
 * refused hops show only there. Requests that cannot be completed or are refused come back as an
 * error, while an HTTP status such as 404 or 410 is still an answer with a value. The TLS tests
 * stand outside the fixture and handle the CA variable themselves.
 */
#include "src/net/http.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "tests/support/http_server.h"

namespace vo::net {
namespace {

using test::HttpServer;
using test::RecordedRequest;
using test::Reply;

// Must be called from inside a running test, because current_test_info() is null outside one.
// Process id and test name keep parallel runs and different tests apart, and clearing the
// directory first removes leftovers if a process id comes round again. The caller deletes the
// directory.
std::filesystem::path temp_dir() {
  auto dir = std::filesystem::temp_directory_path() /
             ("vo_net_test_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Binary mode and the streambuf iterators keep each byte, whitespace and NUL included. A file that
// cannot be opened reads as an empty string.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Names of the recorded headers, in the order sent.
std::vector<std::string> header_names(const RecordedRequest& r) {
  std::vector<std::string> out;
  for (const auto& [k, v] : r.headers) out.push_back(k);
  return out;
}

// GoogleTest builds a new fixture for each TEST_F, so server_ starts without routes or records
// from other tests and the request counts below can be absolute.
class HttpTest : public ::testing::Test {
 protected:
  // Drops a CA path inherited from the shell, so results do not depend on the environment the
  // tests are started from.
  void SetUp() override { ::unsetenv("VAELMOR_CA_FILE"); }
  HttpServer server_;
};

TEST_F(HttpTest, GetSendsHeadersInOrderAndReadsTheAnswer) {
  Reply reply = Reply::json(R"({"ok":true})");
  reply.headers.push_back({"X-Trace", "abc"});
  server_.route("GET", "/v1/me", reply);

  Request req;
  // The route is registered without the query, so the server finds it by path alone, while the
  // recorded request line must still carry "?x=1".
  req.url = server_.url("/v1/me?x=1");
  req.headers = {{"X-Overlay-Version", "0.2.40"}, {"Authorization", "Bearer t0k"}, {"Accept", "application/json"}};
  auto res = perform(req);
  ASSERT_TRUE(res.has_value()) << res.error();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->reason, "OK");
  EXPECT_EQ(res->body, R"({"ok":true})");
  // The reply was given "X-Trace" and is asked for "x-trace": looking up an answer's header must
  // not depend on case.
  EXPECT_EQ(res->header("x-trace"), "abc");
  EXPECT_EQ(res->header("content-type"), "application/json");

  auto recs = server_.requests();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].request_line, "GET /v1/me?x=1 HTTP/1.1");
  auto names = header_names(recs[0]);
  EXPECT_EQ(names.front(), "Host");
  // A name that was not sent gives names.size(), past each real position. A missing
  // X-Overlay-Version or Authorization therefore fails one of the comparisons below; a missing
  // Accept would pass them and is caught by the checks that follow.
  auto pos = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(pos("X-Overlay-Version"), pos("Authorization"));
  EXPECT_LT(pos("Authorization"), pos("Accept"));
  EXPECT_EQ(recs[0].header("Accept"), "application/json");  // replaces libcurl's "*/*"
  EXPECT_EQ(std::count(names.begin(), names.end(), "Accept"), 1);
  EXPECT_FALSE(recs[0].header("Expect"));
  EXPECT_FALSE(recs[0].header("Content-Type"));
  // The request never set this header; perform adds it itself, which is what allows servers to
  // answer compressed.
  EXPECT_EQ(recs[0].header("Accept-Encoding"), "gzip");
}

TEST_F(HttpTest, BodiesAreSentByteForByte) {
  server_.route("POST", "/echo", [](const RecordedRequest& r) { return Reply::text(201, r.body); });
  server_.route("PUT", "/echo", [](const RecordedRequest& r) { return Reply::text(200, r.body); });
  // The explicit length is needed because the text holds a NUL: 10 bytes of JSON (the two escapes
  // are one UTF-8 letter), the NUL, then 4 bytes of "tail" make 15. Without it the string would
  // end at the NUL.
  const std::string payload("{\"a\":\"\xc3\xb1\"}\0tail", 15);
  for (const char* method : {"POST", "PUT"}) {
    Request req;
    req.method = method;
    req.url = server_.url("/echo");
    req.body = std::string(payload) + std::string(3000, 'x');  // past libcurl's Expect threshold
    auto res = perform(req);
    ASSERT_TRUE(res.has_value()) << res.error();
    // The handlers echo the body, so equality here covers both directions, sending and receiving.
    EXPECT_EQ(res->body, req.body) << method;
  }
  auto recs = server_.requests();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].method, "POST");
  EXPECT_EQ(recs[1].method, "PUT");
  for (const auto& r : recs) {
    EXPECT_FALSE(r.header("Content-Type")) << "no content type unless the caller gives one";
    EXPECT_FALSE(r.header("Expect"));
    // 15 + 3000 = 3015. A length taken with C string functions would stop at the NUL and give 10.
    EXPECT_EQ(r.header("Content-Length"), std::to_string(payload.size() + 3000));
  }
}

TEST_F(HttpTest, ErrorStatusesAreAnswersWithTheirPhrase) {
  server_.route("GET", "/missing", Reply::text(404, "nope"));
  Reply custom = Reply::text(503, "later");
  // A phrase that belongs to no standard status shows that reason is taken from the status line
  // and not looked up from the number.
  custom.reason = "Come Back Later";
  server_.route("GET", "/custom", custom);
  auto a = perform({.url = server_.url("/missing")});
  ASSERT_TRUE(a.has_value()) << a.error();
  EXPECT_EQ(a->status, 404);
  EXPECT_EQ(a->reason, "Not Found");
  EXPECT_EQ(a->body, "nope");
  EXPECT_FALSE(a->ok());
  auto b = perform({.url = server_.url("/custom")});
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->reason, "Come Back Later");
}

TEST_F(HttpTest, GzipAndChunkedAnswersAreDecoded) {
  // A stored deflate block holds at most 65535 bytes. The different ending added to each body
  // makes a lost tail visible, which a run of equal letters would show only by its length.
  const std::string text(70000, 'g');  // more than one stored deflate block
  Reply gz;
  gz.headers = {{"Content-Encoding", "gzip"}};
  gz.body = test::gzip_stored(text + "end");
  server_.route("GET", "/gz", gz);
  Reply chunked = Reply::text(200, text + "chunks");
  chunked.chunked = true;
  // 70006 bytes make 90 chunks of 777 and a remainder of 76, so the last chunk is a short one.
  chunked.chunk_size = 777;
  server_.route("GET", "/chunked", chunked);

  auto a = perform({.url = server_.url("/gz")});
  ASSERT_TRUE(a.has_value()) << a.error();
  EXPECT_EQ(a->body, text + "end");
  auto b = perform({.url = server_.url("/chunked")});
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_EQ(b->body, text + "chunks");
}

TEST_F(HttpTest, PlainHttpOnlyForLoopbackHosts) {
  struct Case {
    std::string url;
    std::string error_part;
  };
  // The second host begins with a loopback address but is a name under vaelmor.invalid, so
  // comparing only the start of the host would let it through. The .invalid domain is reserved and
  // never resolves; the expected texts show that the refusal comes from the URL check and not from
  // a failed lookup.
  const std::vector<Case> cases = {
      {"http://vaelmor.invalid/x", "plain http refused for non-loopback host vaelmor.invalid"},
      {"http://127.0.0.1.vaelmor.invalid/x", "plain http refused"},
      {"ftp://127.0.0.1/x", "unsupported URL scheme ftp"},
      {"file:///etc/passwd", "invalid URL"},
      {"not a url", "invalid URL"},
  };
  for (const auto& c : cases) {
    auto res = perform({.url = c.url});
    ASSERT_FALSE(res.has_value()) << c.url;
    EXPECT_NE(res.error().find(c.error_part), std::string::npos) << c.url << ": " << res.error();
  }
  server_.route("GET", "/ok", Reply::text(200, "fine"));
  // The name localhost counts as loopback just as the numeric address does.
  auto local = perform({.url = "http://localhost:" + std::to_string(server_.port()) + "/ok"});
  ASSERT_TRUE(local.has_value()) << local.error();
  EXPECT_EQ(local->body, "fine");
}

TEST_F(HttpTest, TimeoutEndsTheRequest) {
  Reply slow = Reply::text(200, "late");
  slow.delay = std::chrono::seconds(5);
  server_.route("GET", "/slow", slow);
  auto start = std::chrono::steady_clock::now();
  auto res = perform({.url = server_.url("/slow"), .timeout = std::chrono::milliseconds(300)});
  ASSERT_FALSE(res.has_value());
  EXPECT_NE(res.error().find("timed out"), std::string::npos) << res.error();
  // The bound lies between the 300 ms timeout and the 5 s delay: loose enough for a slow machine,
  // yet impossible to meet if perform waited for the reply.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST_F(HttpTest, ConnectionFailureIsAnErrorText) {
  uint16_t port;
  {
    // The inner scope ends this server before the request is made, leaving a port number that was
    // valid a moment ago but has no listener.
    HttpServer gone;
    port = gone.port();
  }
  auto res = perform({.url = "http://127.0.0.1:" + std::to_string(port) + "/"});
  ASSERT_FALSE(res.has_value());
  EXPECT_FALSE(res.error().empty());
}

TEST_F(HttpTest, InMemoryBodyLimit) {
  server_.route("GET", "/big", Reply::text(200, std::string(5000, 'b')));
  // The limit is inclusive: 5000 bytes fail against 4999 and pass against 5000 below.
  auto over = perform({.url = server_.url("/big"), .max_body_bytes = 4999});
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), "answer larger than 4999 bytes");
  auto exact = perform({.url = server_.url("/big"), .max_body_bytes = 5000});
  ASSERT_TRUE(exact.has_value()) << exact.error();
  EXPECT_EQ(exact->body.size(), 5000u);
}

// The cap counts decoded bytes: a gzip answer of a few kilobytes that inflates past it fails
// like a plain one, whatever the answer's status and whether its length is announced.
TEST_F(HttpTest, DecodedBodiesAreCapped) {
  constexpr uint64_t kCap = 1 << 20;
  // The size argument counts bytes after decompression. The body actually sent is far smaller, so
  // checking the announced length against the cap would not be enough.
  auto gzip = [](uint64_t decoded, int status = 200) {
    Reply r = Reply::text(status, test::gzip_of_zeros(decoded), "application/json");
    r.headers.push_back({"Content-Encoding", "gzip"});
    return r;
  };
  // A chunked reply announces no length, so the cap can only be applied while data arrives. At
  // kCap the body is exactly 16 chunks of 64 KiB; one more byte needs a 17th.
  auto chunked = [](uint64_t size) {
    Reply r = Reply::text(200, std::string(size, 'c'));
    r.chunked = true;
    r.chunk_size = 64 * 1024;
    return r;
  };
  struct Case {
    std::string name;
    Reply reply;
    uint64_t cap;
    std::optional<uint64_t> size;  // none: the request fails
  };
  const std::vector<Case> cases = {
      {"gzip past the cap", gzip(kCap + 1), kCap, std::nullopt},
      {"gzip bomb", gzip(64 * kCap), kCap, std::nullopt},
      {"gzip error answer past the cap", gzip(kCap + 1, 500), kCap, std::nullopt},
      {"gzip at the cap", gzip(kCap), kCap, kCap},
      {"stream without a length past the cap", chunked(kCap + 1), kCap, std::nullopt},
      {"stream without a length at the cap", chunked(kCap), kCap, kCap},
      {"plain past the account answers' cap", Reply::text(200, std::string(answer_cap(AnswerKind::Api) + 1, 'p')),
       answer_cap(AnswerKind::Api), std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case registers the same path again, so the loop relies on the newest reply replacing
    // the one before.
    server_.route("GET", "/answer", c.reply);
    Request req{.url = server_.url("/answer")};
    // Left unset, the cap of account and API answers applies.
    if (c.cap != answer_cap(AnswerKind::Api)) req.max_body_bytes = c.cap;
    auto res = perform(req);
    if (c.size) {
      ASSERT_TRUE(res.has_value()) << c.name << ": " << res.error();
      EXPECT_EQ(res->body.size(), *c.size) << c.name;
    } else {
      ASSERT_FALSE(res.has_value()) << c.name;
      EXPECT_EQ(res.error(), fmt::format("answer larger than {} bytes", c.cap)) << c.name;
    }
  }
}

TEST_F(HttpTest, DownloadCapCountsDecodedBytes) {
  auto dir = temp_dir();
  Reply bomb = Reply::text(200, test::gzip_of_zeros(4 << 20), "application/octet-stream");
  bomb.headers.push_back({"Content-Encoding", "gzip"});
  server_.route("GET", "/bomb.bin", bomb);
  // The reply inflates to 4 MiB against a cap of 1 MiB, so the download has to stop partway
  // through decoding.
  auto res = download_to_file({.url = server_.url("/bomb.bin")}, dir / "bomb.bin", {.max_bytes = 1 << 20});
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().kind, DownloadFailure::TooLarge);
  EXPECT_EQ(res.error().message, "answer larger than 1048576 bytes");
  std::error_code ec;
  // With an error code file_size does not throw but returns the largest possible value. The check
  // therefore also fails if the partial file is gone: it must still exist and hold no more than
  // the cap.
  EXPECT_LE(std::filesystem::file_size(dir / "bomb.bin", ec), 1u << 20);
  std::filesystem::remove_all(dir);
}

// ---- redirects ----

TEST_F(HttpTest, SameOriginRedirectKeepsCredentials) {
  // The target is a bare path, so it has to be resolved against the URL of the request; the
  // answer's url then reports the final address, not the one first asked for.
  server_.route("GET", "/a", Reply::redirect(302, "/b"));
  server_.route("GET", "/b", Reply::text(200, "at b"));
  Request req{.url = server_.url("/a"), .headers = {{"Authorization", "Bearer secret"}}};
  auto res = perform(req);
  ASSERT_TRUE(res.has_value()) << res.error();
  EXPECT_EQ(res->body, "at b");
  EXPECT_EQ(res->url, server_.url("/b"));
  auto recs = server_.requests();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].header("Authorization"), "Bearer secret");
}

TEST_F(HttpTest, BearerTokenNeverFollowsARedirectToAnotherHost) {
  HttpServer other;
  other.route("GET", "/landing", Reply::text(200, "other"));
  // "localhost" names another host than "127.0.0.1", though both reach this machine.
  std::string target = "http://localhost:" + std::to_string(other.port()) + "/landing";
  server_.route("GET", "/a", Reply::redirect(307, target));
  Request req{.url = server_.url("/a"),
              .headers = {{"Authorization", "Bearer secret"}, {"Cookie", "s=1"}, {"X-Keep", "yes"}}};
  auto res = perform(req);
  ASSERT_TRUE(res.has_value()) << res.error();
  EXPECT_EQ(res->body, "other");
  auto recs = other.requests();
  ASSERT_EQ(recs.size(), 1u);
  // Both credential headers are dropped for the new host, while an ordinary header such as X-Keep
  // still travels along.
  EXPECT_FALSE(recs[0].header("Authorization"));
  EXPECT_FALSE(recs[0].header("Cookie"));
  EXPECT_EQ(recs[0].header("X-Keep"), "yes");
}

TEST_F(HttpTest, PolicyCanRefuseARedirectTarget) {
  HttpServer other;
  other.route("GET", "/evil", Reply::text(200, "evil"));
  server_.route("GET", "/a", Reply::redirect(302, other.url("/evil")));
  Request req{.url = server_.url("/a")};
  std::string seen;
  req.allow_redirect = [&](const Url& from, const Url& to, std::string_view text) {
    seen = std::string(text);
    return from.port == to.port;
  };
  auto res = perform(req);
  ASSERT_FALSE(res.has_value());
  // The message names scheme and host only, without port or path, whereas the policy was handed
  // the full target.
  EXPECT_EQ(res.error(), "redirect to http://127.0.0.1 refused");
  EXPECT_EQ(seen, other.url("/evil"));
  // The policy is asked before the hop is made, so the refused server sees no request.
  EXPECT_EQ(other.request_count(), 0u);
}

TEST_F(HttpTest, RedirectRulesAndLimits) {
  server_.route("GET", "/loop", Reply::redirect(302, "/loop"));
  server_.route("GET", "/outside", Reply::redirect(302, "http://vaelmor.invalid/x"));
  server_.route("GET", "/stay", Reply::redirect(301, "/loop"));

  auto loop = perform({.url = server_.url("/loop"), .max_redirects = 3});
  ASSERT_FALSE(loop.has_value());
  EXPECT_EQ(loop.error(), "too many redirects");
  // Three followed redirects plus the first request make 4; the redirect in the fourth answer
  // exceeds the limit. The count covers the server's whole life, so it must be checked before the
  // requests below.
  EXPECT_EQ(server_.request_count(), 4u);

  // A redirect target passes the same plain http rule as a URL given by the caller.
  auto outside = perform({.url = server_.url("/outside")});
  ASSERT_FALSE(outside.has_value());
  EXPECT_EQ(outside.error(), "plain http refused for non-loopback host vaelmor.invalid");

  // With following turned off the 301 itself is the answer, and Location is returned as the server
  // sent it, unresolved.
  auto unfollowed = perform({.url = server_.url("/stay"), .follow_redirects = false});
  ASSERT_TRUE(unfollowed.has_value()) << unfollowed.error();
  EXPECT_EQ(unfollowed->status, 301);
  EXPECT_EQ(unfollowed->header("Location"), "/loop");
}

TEST_F(HttpTest, SeeOtherAfterPostBecomesGetWithoutBody) {
  server_.route("POST", "/form", Reply::redirect(303, "/done"));
  server_.route("GET", "/done", Reply::text(200, "done"));
  Request req{.method = "POST", .url = server_.url("/form"),
              .headers = {{"Content-Type", "application/x-www-form-urlencoded"}}, .body = "a=1"};
  auto res = perform(req);
  ASSERT_TRUE(res.has_value()) << res.error();
  auto recs = server_.requests();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].body, "a=1");
  // A 303 asks for the result to be fetched with GET, so the body is dropped, and with it the
  // Content-Type that described it.
  EXPECT_EQ(recs[1].request_line, "GET /done HTTP/1.1");
  EXPECT_EQ(recs[1].body, "");
  EXPECT_FALSE(recs[1].header("Content-Type"));
}

// ---- TLS ----

TEST(HttpTls, VerifiesAgainstTheTestCa) {
  ::unsetenv("VAELMOR_CA_FILE");
  HttpServer tls(HttpServer::Mode::Tls);
  tls.route("GET", "/v.json", Reply::json("{}"));

  // With neither ca_file nor the variable set, the test CA is unknown and the handshake must fail.
  // The two requests after this one supply the CA by option and by environment.
  auto untrusted = perform({.url = tls.url("/v.json")});
  ASSERT_FALSE(untrusted.has_value()) << "a certificate from an unknown CA must be refused";
  EXPECT_NE(untrusted.error().find("certificate"), std::string::npos) << untrusted.error();

  auto with_option = perform({.url = tls.url("/v.json"), .ca_file = HttpServer::ca_file()});
  ASSERT_TRUE(with_option.has_value()) << with_option.error();
  EXPECT_EQ(with_option->body, "{}");

  ::setenv("VAELMOR_CA_FILE", HttpServer::ca_file().c_str(), 1);
  auto with_env = perform({.url = "https://localhost:" + std::to_string(tls.port()) + "/v.json"});
  ::unsetenv("VAELMOR_CA_FILE");
  // The variable is unset before this assertion because a failing ASSERT leaves the test at once
  // and would otherwise keep it set for later tests in the process.
  ASSERT_TRUE(with_env.has_value()) << with_env.error();
  EXPECT_EQ(with_env->status, 200);

  // A CA file that cannot be read fails the request; it does not fall back to other certificates.
  auto missing_ca = perform({.url = tls.url("/v.json"), .ca_file = "/nonexistent/ca.pem"});
  ASSERT_FALSE(missing_ca.has_value());
  EXPECT_EQ(missing_ca.error(), "cannot read CA file /nonexistent/ca.pem");
}

TEST(HttpTls, HttpsRedirectToPlainLoopbackIsAllowedButPolicyDecides) {
  HttpServer tls(HttpServer::Mode::Tls);
  HttpServer plain;
  plain.route("GET", "/x", Reply::text(200, "plain"));
  tls.route("GET", "/a", Reply::redirect(302, plain.url("/x")));
  Request req{.url = tls.url("/a"), .ca_file = HttpServer::ca_file()};
  // The redirect leads from https to plain http on loopback. This policy accepts only https
  // targets, so the request fails and the plain server is never contacted.
  req.allow_redirect = [](const Url&, const Url& to, std::string_view) { return to.scheme == "https"; };
  auto res = perform(req);
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(plain.request_count(), 0u);
}

// ---- downloads ----

TEST_F(HttpTest, DownloadStreamsToFileWithProgress) {
  auto dir = temp_dir();
  std::string content;
  // As 7 is odd, the low byte of i * 7 runs through all 256 values before repeating, so the file
  // holds NULs and line ends that a text mode write could alter.
  for (int i = 0; i < 300000; ++i) content.push_back(static_cast<char>(i * 7));
  server_.route("GET", "/file.bin", Reply::text(200, content, "application/octet-stream"));

  std::vector<uint64_t> seen;
  std::optional<uint64_t> total;
  DownloadOptions opts;
  opts.max_bytes = content.size();
  // The first argument is the running total, not the size of the latest piece, hence the sorted
  // check below. The second is optional because an answer may come without a length.
  opts.progress = [&](uint64_t got, std::optional<uint64_t> all) {
    seen.push_back(got);
    total = all;
  };
  auto res = download_to_file({.url = server_.url("/file.bin")}, dir / "file.bin", opts);
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->status, 200);
  // The bytes went to the file, so body stays empty on success; for an error status it is filled
  // instead, as the 410 case in the next test shows.
  EXPECT_TRUE(res->body.empty());
  EXPECT_EQ(read_all(dir / "file.bin"), content);
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), content.size());
  EXPECT_EQ(total, content.size());
  std::filesystem::remove_all(dir);
}

TEST_F(HttpTest, DownloadFailuresByKind) {
  auto dir = temp_dir();
  server_.route("GET", "/file.bin", Reply::text(200, std::string(10000, 'z')));
  server_.route("GET", "/gone", Reply::text(410, "gone"));

  auto big = download_to_file({.url = server_.url("/file.bin")}, dir / "a", {.max_bytes = 9999});
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().kind, DownloadFailure::TooLarge);
  EXPECT_EQ(big.error().message, "answer larger than 9999 bytes");

  // An error status is no download failure: the call returns a value with the text in body, and
  // the target file is not created.
  auto gone = download_to_file({.url = server_.url("/gone")}, dir / "b");
  ASSERT_TRUE(gone.has_value()) << gone.error().message;
  EXPECT_EQ(gone->status, 410);
  EXPECT_EQ(gone->body, "gone");
  EXPECT_FALSE(std::filesystem::exists(dir / "b")) << "no file for an error answer";

  // The parent directory does not exist and is not created for the caller, which yields
  // CreateFile.
  auto nowhere = download_to_file({.url = server_.url("/file.bin")}, dir / "missing" / "c");
  ASSERT_FALSE(nowhere.has_value());
  EXPECT_EQ(nowhere.error().kind, DownloadFailure::CreateFile);

  // A URL refused before any transfer is reported as Request, apart from the size and file kinds.
  auto refused = download_to_file({.url = "http://vaelmor.invalid/f"}, dir / "d");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, DownloadFailure::Request);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vo::net
