/*
 * Checks URL parsing, origin comparison, loopback detection, percent encoding and the environment
 * override of service addresses, largely through tables of input and expected result. Parsed URLs
 * feed the origin test, and both encoders are checked against the decoder by a round trip. The
 * last test changes the process environment and removes its variable again at the end.
 */
#include "src/net/url.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "src/net/hosts.h"

namespace vo::net {
namespace {

TEST(ParseUrl, SplitsThePieces) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    uint16_t port;
    const char* path;
    const char* query;
    const char* fragment;
  };
  // Scheme and host come out in lower case, a port that is not written is 0, and an empty path
  // becomes "/". User info and the brackets of an IPv6 host are dropped. An @ after the first
  // slash belongs to the path, so the last row keeps the host before that slash.
  const std::vector<Case> cases = {
      {"https://Example.COM/a/b?x=1&y=2#top", "https", "example.com", 0, "/a/b", "x=1&y=2", "top"},
      {"http://127.0.0.1:8080", "http", "127.0.0.1", 8080, "/", "", ""},
      {"http://127.0.0.1:65535", "http", "127.0.0.1", 65535, "/", "", ""},
      {"https://[::1]:9443/v.json", "https", "::1", 9443, "/v.json", "", ""},
      {"HTTPS://user:pw@host.test/p?q", "https", "host.test", 0, "/p", "q", ""},
      {"https://host.test?only=query", "https", "host.test", 0, "/", "only=query", ""},
      {"https://vaelmorcorvan.com/@evil.test/x", "https", "vaelmorcorvan.com", 0, "/@evil.test/x", "", ""},
  };
  for (const auto& c : cases) {
    auto u = parse_url(c.text);
    ASSERT_TRUE(u.has_value()) << c.text << ": " << u.error();
    EXPECT_EQ(u->scheme, c.scheme) << c.text;
    EXPECT_EQ(u->host, c.host) << c.text;
    EXPECT_EQ(u->port, c.port) << c.text;
    EXPECT_EQ(u->path, c.path) << c.text;
    EXPECT_EQ(u->query, c.query) << c.text;
    EXPECT_EQ(u->fragment, c.fragment) << c.text;
  }
}

TEST(ParseUrl, RefusesMalformedAddresses) {
  // The port rows sit just past the 16-bit limit: 65535 parses in the test above, 65536 fails with
  // or without a path and also with a leading zero.
  for (const char* text : {"", "/relative/path", "https:no-authority", "https://", "https://host:99999/",
                           "https://host:65536/", "https://host:65536", "http://127.0.0.1:065536/",
                           "https://host:12ab/", "https://[::1/", "1http://host/", "https://ho st/"}) {
    EXPECT_FALSE(parse_url(text).has_value()) << text;
  }
}

TEST(Origin, ComparesSchemeHostAndEffectivePort) {
  auto a = *parse_url("https://host.test/a");
  auto b = *parse_url("https://HOST.test:443/b");
  auto c = *parse_url("https://host.test:8443/a");
  auto d = *parse_url("http://host.test/a");
  // An absent port parses as 0, so the comparison has to fill in 443 for https; the case of the
  // host is already gone by then.
  EXPECT_TRUE(same_origin(a, b));
  EXPECT_FALSE(same_origin(a, c));
  EXPECT_FALSE(same_origin(a, d));
}

TEST(Loopback, AcceptsOnlyLoopbackHosts) {
  struct Case {
    const char* host;
    bool loopback;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", true},        {"127.255.3.4", true},   {"localhost", true},  {"LOCALHOST.", true},
      {"::1", true},              {"[::1]", true},         {"128.0.0.1", false}, {"127.0.0", false},
      {"127.0.0.1.evil.test", false}, {"localhost.evil.test", false}, {"10.0.0.1", false},
      {"127.0.0.256", false},     {"0.0.0.0", false},      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_loopback_host(c.host), c.loopback) << c.host;
}

TEST(PercentEncoding, FormAndPathSegment) {
  struct Case {
    const char* in;
    const char* form;
    const char* segment;
  };
  // The two forms differ in three characters: a space is + or %20, ~ is escaped only in forms, and
  // * only in path segments. Other text is escaped byte by byte, so ñ gives two escapes.
  const std::vector<Case> cases = {
      {"abc-._~*", "abc-._%7E*", "abc-._~%2A"},
      {"a b+c", "a+b%2Bc", "a%20b%2Bc"},
      {"x/y?z=1&w#", "x%2Fy%3Fz%3D1%26w%23", "x%2Fy%3Fz%3D1%26w%23"},
      {"ñ", "%C3%B1", "%C3%B1"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(form_encode(c.in), c.form) << c.in;
    EXPECT_EQ(encode_path_segment(c.in), c.segment) << c.in;
    // The flag makes + decode to a space; without it a + stays as it is.
    EXPECT_EQ(percent_decode(form_encode(c.in), true), c.in) << c.in;
    EXPECT_EQ(percent_decode(encode_path_segment(c.in)), c.in) << c.in;
  }
  EXPECT_EQ(form_encode_pairs({{"q", "a b"}, {"lang", "es&en"}}), "q=a+b&lang=es%26en");
  // Malformed escapes pass through unchanged instead of failing.
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
  EXPECT_EQ(percent_decode("a+b"), "a+b");
}

TEST(ServiceBaseUrl, EnvironmentOverridesTheDefault) {
  ASSERT_EQ(service_env_var(Service::Update), "VAELMOR_UPDATE_URL");
  ASSERT_EQ(service_env_var(Service::Kestrova), "VAELMOR_KESTROVA_URL");
  ::unsetenv("VAELMOR_TRANSLATE_URL");
  EXPECT_EQ(service_base_url(Service::Translate, "https://default.test"), "https://default.test");
  ::setenv("VAELMOR_TRANSLATE_URL", "", 1);
  // A variable that is set but empty counts as not set.
  EXPECT_EQ(service_base_url(Service::Translate, "https://default.test"), "https://default.test");
  ::setenv("VAELMOR_TRANSLATE_URL", "https://127.0.0.1:9/base//", 1);
  // Both trailing slashes are removed from the override.
  EXPECT_EQ(service_base_url(Service::Translate, "https://default.test"), "https://127.0.0.1:9/base");
  ::unsetenv("VAELMOR_TRANSLATE_URL");
}

}  // namespace
}  // namespace vo::net
