/*
 * Splits absolute URLs into a Url, compares origins, recognises loopback hosts, and encodes or
 * decodes percent-escaped text. parse_url checks the scheme, cuts off the authority, takes user
 * info, port and host from it, then fragment, query and path from the rest. It lower-cases scheme
 * and host, and same_origin relies on that because it compares them byte for byte. Path, query and
 * fragment stay as written; decoding is a separate step for the caller.
 */
#include "src/net/url.h"

#include <algorithm>
#include <charconv>

namespace vo::net {
namespace {

// ASCII only and independent of the locale; bytes above 127 pass unchanged.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string to_lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool is_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr char kHex[] = "0123456789ABCDEF";

// The unsigned parameter keeps both table indexes within 0 to 15: "/" is 0x2F and becomes "%2F".
void append_escape(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

// -1 marks a character that is no hex digit, which makes percent_decode keep the escape literally.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::expected<Url, std::string> parse_url(std::string_view text) {
  Url url;
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::unexpected("relative URL without a base");
  std::string_view scheme = text.substr(0, colon);
  for (size_t i = 0; i < scheme.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(scheme[i]);
    bool ok = is_alnum(c) || (i > 0 && (c == '+' || c == '-' || c == '.'));
    if (!ok || (i == 0 && !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))))
      return std::unexpected("invalid URL scheme");
  }
  url.scheme = to_lower(scheme);
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return std::unexpected("URL has no authority");
  rest.remove_prefix(2);

  // Cutting the authority off first keeps an "@" or ":" in the path or query from being read as
  // user info or a port.
  size_t auth_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, auth_end);
  rest = auth_end == std::string_view::npos ? std::string_view{} : rest.substr(auth_end);

  // The last "@" separates, so an earlier one stays part of the user info.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    url.userinfo = std::string(authority.substr(0, at));
    authority.remove_prefix(at + 1);
  }
  std::string_view port_text;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::unexpected("invalid IPv6 address");
    url.host = to_lower(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::unexpected("invalid port number");
      port_text = after.substr(1);
    }
  } else {
    auto pc = authority.rfind(':');
    if (pc != std::string_view::npos) {
      port_text = authority.substr(pc + 1);
      authority = authority.substr(0, pc);
    }
    url.host = to_lower(authority);
  }
  if (url.host.empty()) return std::unexpected("empty host");
  for (char c : url.host) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '%' || c == '\\' || c == '<' || c == '>' || c == '^' || c == '|')
      return std::unexpected("invalid host");
  }
  // "host:" with nothing after the colon leaves port 0, which stands for the scheme's default. The
  // whole text must be digits, so "80a" fails, and the range check comes before the narrowing to
  // 16 bits, where 65536 would wrap to 0.
  if (!port_text.empty()) {
    unsigned value = 0;
    auto [p, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    if (ec != std::errc{} || p != port_text.data() + port_text.size() || value > 65535)
      return std::unexpected("invalid port number");
    url.port = static_cast<uint16_t>(value);
  }

  // The fragment goes first because a "?" behind "#" belongs to it: "/a#b?c" has the fragment
  // "b?c" and no query.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  url.path = rest.empty() ? "/" : std::string(rest);
  return url;
}

uint16_t effective_port(const Url& url) {
  if (url.port != 0) return url.port;
  if (url.scheme == "https" || url.scheme == "wss") return 443;
  if (url.scheme == "http" || url.scheme == "ws") return 80;
  return 0;
}

// Comparing effective ports makes an https URL without a port equal to one that names 443.
bool same_origin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.host == b.host && effective_port(a) == effective_port(b);
}

bool is_loopback_host(std::string_view host) {
  std::string h = to_lower(host);
  if (h.starts_with('[') && h.ends_with(']')) h = h.substr(1, h.size() - 2);
  if (h.ends_with('.')) h.pop_back();
  if (h == "localhost" || h == "::1" || h == "0:0:0:0:0:0:0:1") return true;
  // Dotted IPv4 with four decimal parts, the first 127.
  int parts = 0;
  size_t pos = 0;
  bool first_is_127 = false;
  while (pos <= h.size()) {
    size_t dot = h.find('.', pos);
    std::string_view part = std::string_view(h).substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
    // Stops names and shortened forms: "127.1" passes here but fails the four-part test at the
    // end, and an empty part from ".." fails at once.
    if (part.empty() || part.size() > 3) return false;
    unsigned v = 0;
    auto [p, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
    if (ec != std::errc{} || p != part.data() + part.size() || v > 255) return false;
    if (parts == 0) first_is_127 = v == 127;
    ++parts;
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  return parts == 4 && first_is_127;
}

std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') out.push_back(static_cast<char>(c));
    else if (c == ' ') out.push_back('+');
    else append_escape(out, c);
  }
  return out;
}

std::string form_encode_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    // Testing out works as the separator rule because a pair adds at least "=", even when key and
    // value are empty.
    if (!out.empty()) out.push_back('&');
    out += form_encode(k);
    out.push_back('=');
    out += form_encode(v);
  }
  return out;
}

std::string encode_path_segment(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out.push_back(static_cast<char>(c));
    else append_escape(out, c);
  }
  return out;
}

std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Both digits must lie inside the text, so a trailing "%4" is copied as it stands. "%41" gives
    // 4 * 16 + 1 = 65, the letter A.
    if (c == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    // Only a literal "+" turns into a blank; "%2B" was decoded above and stays a plus.
    out.push_back(plus_is_space && c == '+' ? ' ' : c);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> form_decode_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t start = 0;
  // The last piece sets start to size + 1, which ends the loop. Empty pieces are skipped: "a=1&&b"
  // gives (a, 1) and (b, "").
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view pair = query.substr(start, end - start);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      // Splitting comes before decoding, so an escaped "=" or "&" inside a key or value does not
      // separate anything.
      std::string key = percent_decode(pair.substr(0, eq), true);
      std::string value = eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1), true);
      out.emplace_back(std::move(key), std::move(value));
    }
    start = end + 1;
  }
  return out;
}

}  // namespace vo::net
