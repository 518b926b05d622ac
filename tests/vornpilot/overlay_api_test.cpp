/*
 * Checks the HTTP side of the companion API against a fake server: what a request carries, how an
 * answer or a failed connection becomes a typed error, and how large an answer may be. Most tests
 * script a reply for a path, make the call and look at the value or at the error's kind and text.
 * The header test reads the requests as the server received them. The size test also covers the
 * cookie-based page fetch and the build id lookup, which share the HTTP client but report failure
 * in their own ways.
 */
#include "src/vornpilot/overlay_api.h"

#include <gtest/gtest.h>

#include "src/vornpilot/cookie_worker.h"
#include "tests/support/fake_companion.h"
#include "tests/support/http_server.h"

namespace vo::vornpilot {
namespace {

using Kind = VornpilotApiError::Kind;

// `companion` comes first because `api` is built from the address it listens on.
struct Rig {
  test::FakeCompanion companion{{{"tok-1", "7656"}}, test::HttpServer::Mode::Plain};
  OverlayApi api{companion.base_url(), *companion_http_client()};
};

TEST(OverlayApi, TheRequestCarriesItsHeadersInOrder) {
  Rig rig;
  rig.companion.set_me(R"({"hasData":true,"species":"Carno"})");
  auto me = fetch_overlay_me(rig.api, "tok-1");
  ASSERT_TRUE(me) << me.error().text;
  EXPECT_EQ(me->species, "Carno");
  auto sent = rig.companion.requests_to("/api/overlay/me");
  ASSERT_EQ(sent.size(), 1u);
  std::vector<std::string> names;
  for (auto& [name, value] : sent[0].headers) names.push_back(name);
  // A missing name gives an index one past the last header, so order alone does not prove
  // presence; the value checks below do.
  auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(at("Authorization"), at("Accept"));
  EXPECT_LT(at("Accept"), at("X-Overlay-Version"));
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(sent[0].header("Accept"), "application/json");
  EXPECT_EQ(sent[0].header("X-Overlay-Version"), "2");
  EXPECT_EQ(sent[0].header("User-Agent"), std::string(kCompanionUserAgent));
  // A request without a body has no Content-Type; the POST below has a body and does.
  EXPECT_FALSE(sent[0].header("Content-Type"));

  auto posted = overlay_api_request(rig.api, "POST", "/api/overlay/garage/park", "tok-1", json::Value{{"step", "start"}});
  auto body = rig.companion.requests_to("/api/overlay/garage/park");
  ASSERT_EQ(body.size(), 1u);
  EXPECT_EQ(body[0].body, R"({"step":"start"})");
  EXPECT_EQ(body[0].header("Content-Type"), "application/json");
}

// A 200 whose body holds the error "unauthorized" is the same refusal as a 401. Other statuses
// become messages that begin with the path, and a code without a standard name still gets a text.
// Prefixes are compared because a parser's own wording can follow, as after "/api/overlay/me: "
// for the body "ok".
TEST(OverlayApi, AnswersMapToTheirErrorKinds) {
  struct Case {
    test::Reply reply;
    Kind kind;
    std::string text;  // a prefix of the error text
  };
  std::vector<Case> cases = {
      {test::Reply::json(R"({"error":"unauthorized"})"), Kind::Unauthorized, "unauthorized"},
      {test::Reply::text(401, "no"), Kind::Unauthorized, "unauthorized"},
      {test::Reply::text(404, "none"), Kind::NotFound, "not found"},
      {test::Reply::text(503, "busy"), Kind::Message, "/api/overlay/me -> HTTP 503 Service Unavailable"},
      {test::Reply::text(599, "odd"), Kind::Message, "/api/overlay/me -> HTTP 599 <unknown status code>"},
      {test::Reply::text(200, "ok"), Kind::Message, "/api/overlay/me: "},
      {test::Reply::json(R"({"hasData":null})"), Kind::Message,
       "/api/overlay/me: invalid type: null, expected a boolean"},
  };
  Rig rig;
  for (const auto& c : cases) {
    rig.companion.script("GET", "/api/overlay/me", c.reply);
    auto me = fetch_overlay_me(rig.api, "tok-1");
    ASSERT_FALSE(me) << c.text;
    EXPECT_EQ(me.error().kind, c.kind) << c.text;
    EXPECT_TRUE(me.error().text.starts_with(c.text)) << me.error().text;
  }
  // Another error text is no refusal: the answer reads as a character of defaults.
  rig.companion.script("GET", "/api/overlay/me", test::Reply::json(R"({"error":"Unauthorized"})"));
  auto me = fetch_overlay_me(rig.api, "tok-1");
  ASSERT_TRUE(me);
  EXPECT_EQ(*me, OverlayMe{});

  // A wrong value deep inside the map is reported under the path of the request, as for the
  // character.
  rig.companion.script("GET", "/api/overlay/map", test::Reply::json(R"({"pois":[{"size":"x"}]})"));
  auto map = fetch_overlay_map(rig.api, "tok-1");
  ASSERT_FALSE(map);
  EXPECT_TRUE(map.error().text.starts_with("/api/overlay/map: ")) << map.error().text;
}

// Each companion answer is read up to its kind's cap, gzip or plain: the API's records and
// the site's pages.
TEST(OverlayApi, AnswersPastTheirCapsAreFailures) {
  Rig rig;
  const uint64_t api = net::answer_cap(net::AnswerKind::Api);
  const uint64_t page = net::answer_cap(net::AnswerKind::Page);
  // The body is small on the wire and grows to `decoded` bytes when unpacked, so a cap that
  // counted received bytes would let it through.
  auto gzip = [](uint64_t decoded) {
    test::Reply r = test::Reply::json(test::gzip_of_zeros(decoded));
    r.headers.push_back({"Content-Encoding", "gzip"});
    return r;
  };
  // One decoded byte over the cap of 4194304, which is 4 × 1024 × 1024.
  rig.companion.script("GET", "/api/overlay/me", gzip(api + 1));
  auto me = fetch_overlay_me(rig.api, "tok-1");
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error().kind, Kind::Message);
  EXPECT_EQ(me.error().text, "answer larger than 4194304 bytes");
  // Spaces after the value leave the JSON valid, so size is the sole ground for refusal: 11 bytes
  // of object plus the full cap.
  rig.companion.script("GET", "/api/overlay/map", test::Reply::json(R"({"pois":[]})" + std::string(api, ' ')));
  EXPECT_EQ(fetch_overlay_map(rig.api, "tok-1").error().text, "answer larger than 4194304 bytes");

  rig.companion.script("GET", "/me", gzip(page + 1));
  auto big_page = get_with_cookie(rig.api.http, rig.companion.base_url(), "/me", "session=1");
  ASSERT_FALSE(big_page);
  EXPECT_EQ(big_page.error(), "answer larger than " + std::to_string(page) + " bytes");
  // Exactly at the cap, and accepted whole: the limit is inclusive.
  rig.companion.script("GET", "/me", test::Reply::text(200, std::string(page, 'p'), "text/html"));
  auto whole_page = get_with_cookie(rig.api.http, rig.companion.base_url(), "/me", "session=1");
  ASSERT_TRUE(whole_page) << whole_page.error();
  EXPECT_EQ(whole_page->size(), page);

  // The build id lookup has no message to give and answers with an empty result. The same id in a
  // short body is read below, so the padding is what made it fail.
  rig.companion.script("GET", "/api/version", test::Reply::json(R"({"buildId":"b1"})" + std::string(api, ' ')));
  EXPECT_FALSE(fetch_build_id(rig.api.http, rig.companion.base_url()));
  rig.companion.script("GET", "/api/version", test::Reply::json(R"({"buildId":"b1"})"));
  EXPECT_EQ(fetch_build_id(rig.api.http, rig.companion.base_url()), "b1");
}

TEST(OverlayApi, AnUnknownTokenIsRefusedAndTransportFailuresAreMessages) {
  Rig rig;
  EXPECT_EQ(fetch_overlay_me(rig.api, "other").error().kind, Kind::Unauthorized);
  // Port 1 on loopback normally has no listener, so the connection itself fails and no HTTP status
  // exists to map.
  OverlayApi nowhere{"http://127.0.0.1:1", *companion_http_client()};
  auto me = fetch_overlay_me(nowhere, "tok-1");
  ASSERT_FALSE(me);
  EXPECT_EQ(me.error().kind, Kind::Message);
  // Plain http reaches only loopback hosts: a companion address elsewhere is refused unsent.
  OverlayApi plain{"http://companion.example", *companion_http_client()};
  EXPECT_EQ(fetch_overlay_me(plain, "tok-1").error().kind, Kind::Message);
}

}  // namespace
}  // namespace vo::vornpilot
