#pragma once
// The pure pieces of the cookie mode: the domain text and the pasted cookie as the sign-in
// keeps them, and what the site's address and sign-in cookie tell about the live map (its
// origin, the server's slug, the player's Steam id).
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "src/net/url.h"

namespace vo::vornpilot {

struct SiteDomain {
  std::string text;  // trimmed, no trailing "/": the jar key and the setting's value
  net::Url url;
};
enum class DomainErrors { Login, SetCookie };
// The domain normalised and checked to be https, with the error texts of the command.
std::expected<SiteDomain, std::string> normalize_domain(std::string_view typed, DomainErrors wording);

// A cookie copied from a browser made into a Cookie header text: a "name=value" text with a
// plain name of 1 to 63 bytes stays as it is, anything else becomes the value of
// "vornpilot_player". Empty after cleaning: "invalid-cookie".
std::expected<std::string, std::string> cookie_header_from_pasted(std::string_view pasted);

// The pieces of a cookie header joined as the web view listed them.
std::string join_cookie_pairs(const std::vector<std::pair<std::string, std::string>>& cookies);

std::optional<std::string> site_origin(std::string_view domain);
std::optional<std::string> server_slug(std::string_view domain);
std::optional<std::string> steam_id_from_cookie(std::string_view cookie);

// The domain without its trailing "/" characters.
std::string_view trim_trailing_slashes(std::string_view domain);

}  // namespace vo::vornpilot
