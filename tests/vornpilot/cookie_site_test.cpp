/*
 * Table tests for the text helpers behind cookie sign-in: reading a steam id out of the cookie,
 * deriving slug and origin from a domain, checking a typed domain and turning pasted text into a
 * Cookie header. Refused input comes back as an empty optional or an error text. No site is
 * contacted.
 */
#include "src/vornpilot/cookie_site.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vo::vornpilot {
namespace {

// URL-safe Base64 without "=" fill.
std::string b64url(std::string_view in, bool pad) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t bits = 0;
  int n = 0;
  for (unsigned char c : in) {
    // n counts the bits not yet written. Older bits drift upwards and may fall off the top, which
    // does no harm because each digit is masked to six bits.
    bits = (bits << 8) | c;
    n += 8;
    while (n >= 6) out += abc[(bits >> (n -= 6)) & 63];
  }
  // Two or four bits can remain; they are moved to the top of a last digit and filled with zeros.
  // One input byte therefore gives two characters.
  if (n > 0) out += abc[(bits << (6 - n)) & 63];
  while (pad && out.size() % 4 != 0) out += '=';
  return out;
}

TEST(CookieSite, SteamIdFromTheSignInCookie) {
  std::string body = R"({"steamId":"765"})";
  std::string unpadded = "a=1; vornpilot_player=head." + b64url(body, false) + ".sig";
  // This body has 19 bytes, which encode to 26 characters plus two "=". The unpadded one has 17
  // bytes and omits one "=", so both forms really differ.
  std::string padded = "vornpilot_player=head." + b64url(R"({"steamId":"76561"})", true) + ".sig";
  struct Case {
    std::string cookie;
    std::optional<std::string> id;
  };
  std::string plus = b64url(body, false);
  // "+" belongs to the ordinary Base64 alphabet, not the URL-safe one, so the piece must be
  // refused.
  plus[3] = '+';
  for (const Case& c : std::vector<Case>{
           {unpadded, "765"},
           {padded, "76561"},
           {"vornpilot_player=head." + plus + ".sig", std::nullopt},
           {"vornpilot_player=nodots", std::nullopt},
           {"vornpilot_player=h." + b64url(R"({"steamId":765})", false), std::nullopt},
           {"other=h." + b64url(body, false) + ".s", std::nullopt},
           {"vornpilot_player=h." + b64url("\xff\xfe", false) + ".s", std::nullopt},
       }) {
    EXPECT_EQ(steam_id_from_cookie(c.cookie), c.id) << c.cookie;
  }
}

TEST(CookieSite, SlugAndOrigin) {
  struct Case {
    std::string domain;
    std::optional<std::string> slug, origin;
  };
  // A "/p/name" path gives the slug first; otherwise the first host label does, if the host has at
  // least three labels and does not start with "www". The origin drops the default port 443 but
  // keeps 8443.
  for (const Case& c : std::vector<Case>{
           {"https://myserver.example.org/", "myserver", "https://myserver.example.org"},
           {"https://example.org/p/myserver/", "myserver", "https://example.org"},
           {"https://www.example.org", std::nullopt, "https://www.example.org"},
           {"https://example.org", std::nullopt, "https://example.org"},
           {"https://127.0.0.1:8443", "127", "https://127.0.0.1:8443"},
           {"https://a.b.c:443/x?y", "a", "https://a.b.c"},
           {"not a url", std::nullopt, std::nullopt},
       }) {
    EXPECT_EQ(server_slug(c.domain), c.slug) << c.domain;
    EXPECT_EQ(site_origin(c.domain), c.origin) << c.domain;
  }
}

TEST(CookieSite, DomainRulesWithTheirTexts) {
  auto ok = normalize_domain("  https://s.example.org// ", DomainErrors::Login);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->text, "https://s.example.org");
  EXPECT_EQ(normalize_domain("http://s.example.org", DomainErrors::Login).error(), "Domain phải bắt đầu bằng https://");
  // The same rule is broken as in the line above; the second argument only selects the wording.
  EXPECT_EQ(normalize_domain("http://s.example.org", DomainErrors::SetCookie).error(), "invalid-url");
  auto bad_login = normalize_domain("s.example.org", DomainErrors::Login);
  ASSERT_FALSE(bad_login);
  EXPECT_TRUE(bad_login.error().starts_with("URL không hợp lệ: ")) << bad_login.error();
  auto bad_cookie = normalize_domain("s.example.org", DomainErrors::SetCookie);
  ASSERT_FALSE(bad_cookie);
  EXPECT_TRUE(bad_cookie.error().starts_with("URL: ")) << bad_cookie.error();
}

TEST(CookieSite, PastedCookieForms) {
  // A name before "=" counts as a cookie name up to 63 characters; at 64 the whole text becomes a
  // value.
  std::string name63(63, 'a'), name64(64, 'a');
  struct Case {
    std::string pasted;
    std::string header;
  };
  // Semicolons are stripped before the last trim, so in "sid=1; " the space shields the semicolon
  // and it stays.
  for (const Case& c : std::vector<Case>{
           {"abc", "vornpilot_player=abc"},
           {" \"sid=1;\" ", "sid=1"},
           {"\"sid=1; \"", "sid=1;"},
           {"x.y.z;;", "vornpilot_player=x.y.z"},
           {name63 + "=v", name63 + "=v"},
           {name64 + "=v", "vornpilot_player=" + name64 + "=v"},
           {"a.b=v", "vornpilot_player=a.b=v"},
           {"=v", "vornpilot_player==v"},
           {"my-cookie_1=v=w", "my-cookie_1=v=w"},
       }) {
    auto header = cookie_header_from_pasted(c.pasted);
    ASSERT_TRUE(header) << c.pasted;
    EXPECT_EQ(*header, c.header) << c.pasted;
  }
  EXPECT_EQ(cookie_header_from_pasted(" \"\";; ").error(), "invalid-cookie");
  EXPECT_EQ(join_cookie_pairs({{"a", "1"}, {"b", "2"}}), "a=1; b=2");
}

}  // namespace
}  // namespace vo::vornpilot
