#pragma once
// URL pieces and percent-encoding as pure functions.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vo::net {

// An absolute http(s)-style URL split into its pieces. `host` keeps IPv6 literals without
// brackets; `port` is 0 when the URL names none.
struct Url {
  std::string scheme;    // lower-case, e.g. "https"
  std::string userinfo;  // without the "@"
  std::string host;      // lower-case for names; "::1" for "[::1]"
  uint16_t port = 0;
  std::string path;      // starts with "/" ("/" when the URL has none)
  std::string query;     // without the "?"
  std::string fragment;  // without the "#"
};

std::expected<Url, std::string> parse_url(std::string_view text);

// The port the URL reaches: its own, else 443 for https and 80 for http (0 for other schemes).
uint16_t effective_port(const Url& url);

// Scheme, host and effective port are equal.
bool same_origin(const Url& a, const Url& b);

// 127.0.0.0/8, ::1 and "localhost" (with or without a trailing dot).
bool is_loopback_host(std::string_view host);

// application/x-www-form-urlencoded: alphanumerics and "*-._" stay, space becomes "+",
// every other byte becomes %XX (upper-case hex).
std::string form_encode(std::string_view text);
// "k=v&k2=v2", each side form-encoded, in the given order.
std::string form_encode_pairs(const std::vector<std::pair<std::string, std::string>>& pairs);

// One path segment: unreserved characters (alphanumerics and "-._~") stay, every other
// byte (including "/") becomes %XX.
std::string encode_path_segment(std::string_view text);
// A query read as form-encoded pairs, in order: split at "&", each at its first "=" (a pair
// without one has an empty value), percent escapes decoded and "+" read as a blank.
std::vector<std::pair<std::string, std::string>> form_decode_pairs(std::string_view query);

// Decodes %XX sequences (and "+" as space when `plus_is_space`); a malformed escape is kept
// as it stands.
std::string percent_decode(std::string_view text, bool plus_is_space = false);

}  // namespace vo::net
