/*
 * Turns typed addresses and pasted cookies into the forms the sign-in stores, and reads origin,
 * slug and Steam id back out of them. The functions work on their arguments alone, with no shared
 * state and no network access. normalize_domain and cookie_header_from_pasted answer bad input
 * with an error text, while the readers give nullopt for what they cannot find, so a caller can go
 * on without it.
 */
#include "src/vornpilot/cookie_site.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <vector>

#include "core/text.h"

namespace vo::vornpilot {

namespace {

int base64url_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

std::optional<std::string> decode_base64url(std::string_view text) {
  std::string out;
  // Collects six bits per character and emits a byte once eight are there. "TQ" is 19 and 16,
  // giving 1232 with 12 bits; shifting right by 4 yields 77, "M", and the 4 left-over bits are
  // dropped. Bits pushed off the top of the unsigned value belong to bytes already emitted.
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    int v = base64url_value(c);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return out;
}

}  // namespace

std::string_view trim_trailing_slashes(std::string_view domain) {
  while (!domain.empty() && domain.back() == '/') domain.remove_suffix(1);
  return domain;
}

std::expected<SiteDomain, std::string> normalize_domain(std::string_view typed, DomainErrors wording) {
  // White space goes first, since a blank after the last slash would keep that slash from being
  // trimmed. A path stays in the text, where server_slug can read it.
  std::string text(trim_trailing_slashes(core::trim_white_space(typed)));
  auto url = net::parse_url(text);
  if (!url) {
    return std::unexpected((wording == DomainErrors::Login ? "URL không hợp lệ: " : "URL: ") + url.error());
  }
  if (url->scheme != "https") {
    return std::unexpected(wording == DomainErrors::Login ? "Domain phải bắt đầu bằng https://" : "invalid-url");
  }
  return SiteDomain{std::move(text), std::move(*url)};
}

std::expected<std::string, std::string> cookie_header_from_pasted(std::string_view pasted) {
  std::string_view s = core::trim_white_space(pasted);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  while (!s.empty() && s.front() == ';') s.remove_prefix(1);
  while (!s.empty() && s.back() == ';') s.remove_suffix(1);
  // The second trim catches blanks that stood inside the quotes or semicolons.
  s = core::trim_white_space(s);
  if (s.empty()) return std::unexpected("invalid-cookie");
  size_t eq = s.find('=');
  // The position of the first "=" is the length of the name. A bare value can contain "=" too: in
  // ab.cd= it stands at 5, but the dot fails the character test below, so the whole text becomes
  // the value of vornpilot_player.
  bool plain_name = eq != std::string_view::npos && eq >= 1 && eq <= 63;
  for (size_t i = 0; plain_name && i < eq; ++i) {
    char c = s[i];
    plain_name = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  }
  if (plain_name) return std::string(s);
  return "vornpilot_player=" + std::string(s);
}

std::string join_cookie_pairs(const std::vector<std::pair<std::string, std::string>>& cookies) {
  std::string out;
  for (const auto& [name, value] : cookies) {
    if (!out.empty()) out += "; ";
    out += name + "=" + value;
  }
  return out;
}

std::optional<std::string> site_origin(std::string_view domain) {
  auto url = net::parse_url(trim_trailing_slashes(domain));
  if (!url || url->host.empty()) return std::nullopt;
  bool v6 = url->host.find(':') != std::string::npos;
  // An IPv6 host is recognised by its colon and needs brackets, or its last group would read as a
  // port.
  std::string out = url->scheme + "://" + (v6 ? "[" + url->host + "]" : url->host);
  // The scheme's usual port is left out: https with 443 adds nothing, with 8443 it adds ":8443".
  // Port 0 counts as none given.
  uint16_t default_port = url->scheme == "https" ? 443 : url->scheme == "http" ? 80 : 0;
  if (url->port != 0 && url->port != default_port) out += fmt::format(":{}", url->port);
  return out;
}

std::optional<std::string> server_slug(std::string_view domain) {
  auto url = net::parse_url(trim_trailing_slashes(domain));
  if (!url) return std::nullopt;
  std::vector<std::string_view> segments;
  std::string_view path = url->path;
  if (path.starts_with('/')) path.remove_prefix(1);
  size_t start = 0;
  while (start <= path.size() && !path.empty()) {
    size_t slash = path.find('/', start);
    segments.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (segments.size() >= 2 && segments[0] == "p") return std::string(segments[1]);
  if (url->host.empty()) return std::nullopt;
  std::vector<std::string_view> labels;
  std::string_view host = url->host;
  size_t s = 0;
  while (true) {
    size_t dot = host.find('.', s);
    labels.push_back(host.substr(s, dot == std::string_view::npos ? std::string_view::npos : dot - s));
    if (dot == std::string_view::npos) break;
    s = dot + 1;
  }
  if (labels.size() >= 3 && labels[0] != "www") return std::string(labels[0]);
  return std::nullopt;
}

std::optional<std::string> steam_id_from_cookie(std::string_view cookie) {
  std::optional<std::string_view> value;
  size_t start = 0;
  while (start <= cookie.size()) {
    size_t semi = cookie.find(';', start);
    std::string_view piece = core::trim_white_space(
        cookie.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
    // Splitting at the first "=" leaves later ones, such as padding, in the value.
    size_t eq = piece.find('=');
    if (eq != std::string_view::npos && piece.substr(0, eq) == "vornpilot_player") {
      value = piece.substr(eq + 1);
      break;
    }
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  if (!value) return std::nullopt;
  size_t dot = value->find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  // Keeps the part between the first and second dot, or the whole rest when there is no second:
  // x.y.z gives y.
  std::string_view middle = value->substr(dot + 1);
  middle = middle.substr(0, middle.find('.'));
  auto bytes = decode_base64url(middle);
  if (!bytes || !core::valid_utf8(*bytes)) return std::nullopt;
  // With exceptions turned off, malformed JSON comes back as a discarded value, which ends in
  // nullopt like the other failures.
  auto json = nlohmann::json::parse(*bytes, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  auto it = json.find("steamId");
  if (it == json.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace vo::vornpilot
