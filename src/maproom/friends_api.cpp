/*
 * Sends one web API request on behalf of a page and turns what comes back into a JSON value or a
 * single error text. friends_api_request runs the whole sequence: path filter and token lookup
 * first, then the address and method checks, and only then is the request built and performed. The
 * helpers keep no state between calls. The answer's body is parsed before its status is judged,
 * because a refused request may explain itself in JSON.
 */
#include "src/maproom/friends_api.h"

#include <array>

#include <fmt/format.h>

#include "core/text.h"
#include "src/kestrova/platform_http.h"
#include "src/net/http.h"
#include "src/net/service_client.h"
#include "src/net/url.h"
#include "src/platform/utf8.h"

namespace vo::maproom {

namespace {

constexpr std::array<std::string_view, 3> kExactPaths = {"/auth/voice/token", "/auth/voice", "/auth/profiles"};
constexpr std::array<std::string_view, 2> kPathPrefixes = {"/auth/profiles/", "/api/"};

bool in_family(std::string_view p) {
  if (p.size() < 5) return false;
  for (std::string_view exact : kExactPaths)
    if (p == exact) return true;
  // Both prefixes end in a slash, so "/auth/profiles/7" passes while "/auth/profilesX" does not.
  for (std::string_view prefix : kPathPrefixes)
    if (p.starts_with(prefix)) return true;
  return false;
}

// What would let a path leave the family once a server or a proxy decodes or normalises it.
bool carries_escape(std::string_view p) {
  if (p.find("..") != std::string_view::npos) return true;
  for (size_t i = 0; i < p.size(); ++i) {
    // Without the cast, a byte of 0x80 or more would be negative where char is signed and would
    // count as a control byte.
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c <= 0x20 || c == 0x7f || c == '\\') return true;
    if (c == '%' && i + 2 < p.size() && p[i + 1] == '2' && (p[i + 2] == 'e' || p[i + 2] == 'E')) return true;
  }
  return false;
}

std::string failure(std::string_view kind, std::string_view url) { return fmt::format("{} for url ({})", kind, url); }

}  // namespace

// The family test alone would pass "/api/../auth" by its prefix; carries_escape is what refuses
// it. The result is a view into the caller's text, which must outlive it.
std::optional<std::string_view> admitted_friends_path(std::string_view path) {
  std::string_view p = core::trim_white_space(path);
  if (!in_family(p) || carries_escape(p)) return std::nullopt;
  return p;
}

std::optional<std::string> friends_method(std::string_view method) {
  std::string m = core::to_upper(core::trim_white_space(method));
  if (m == "GET" || m == "POST" || m == "PUT" || m == "DELETE") return m;
  return std::nullopt;
}

json::Value friends_answer_value(std::string_view text) {
  if (core::trim_white_space(text).empty()) return json::Value::object();
  if (auto v = json::parse(text)) return std::move(*v);
  return json::Value{{"raw", std::string(text)}};
}

std::expected<json::Value, std::string> friends_api_request(const FriendsApiEnv& env, std::string_view method,
                                                            std::string_view path,
                                                            const std::optional<json::Value>& body) {
  std::optional<std::string_view> admitted = admitted_friends_path(path);
  if (!admitted) return std::unexpected(std::string(kInvalidPath));
  std::optional<std::string> token = env.load_token ? env.load_token() : std::nullopt;
  if (!token) return std::unexpected(std::string(kLoginRequired));

  const std::string base = env.base_url ? env.base_url() : std::string(kestrova::kDefaultPlatformBaseUrl);
  net::Request req;
  req.url = base + std::string(*admitted);
  // The client is refused when its address may not carry a bearer token (plain http off
  // loopback, a user name, a query in the base): nothing is sent then.
  auto parsed = net::parse_url(req.url);
  if (!parsed || !net::check_url_allowed(*parsed).empty() || !kestrova::check_platform_base_url(base).empty())
    return std::unexpected(failure(kestrova::kBuilderError, req.url));

  // Reached only with an accepted address, so a refused base is reported ahead of a bad method.
  std::optional<std::string> verb = friends_method(method);
  if (!verb) return std::unexpected(std::string(kInvalidMethod));
  req.method = *verb;
  req.headers = {{"Authorization", "Bearer " + *token},
                 {"X-Overlay-Version", std::string(net::kOverlayVersion)},
                 {"Accept", "application/json"}};
  // A body passed with GET or DELETE is dropped; POST and PUT without one send an empty object.
  if (req.method == "POST" || req.method == "PUT") {
    req.headers.push_back({"Content-Type", "application/json"});
    req.body = body ? json::write(*body) : std::string("{}");
  }
  req.timeout = env.timeout;
  req.connect_timeout = std::chrono::milliseconds(0);  // the one overall time-out bounds the connection too
  req.ca_file = env.ca_file;
  req.max_body_bytes = net::answer_cap(net::AnswerKind::RoomApi);

  auto res = net::perform(req);
  if (!res) return std::unexpected(failure(kestrova::transport_failure_kind(res.error()), req.url));

  json::Value value = friends_answer_value(platform::sanitize_utf8(res->body));
  if (res->ok()) return value;
  // With a failing status, {"error":"X"} returns X. A body that is not JSON arrives here as
  // {"raw": ...}, has no "error" and ends as REQUEST_FAILED, as does an "error" that is not a
  // string.
  if (value.is_object()) {
    auto it = value.find("error");
    if (it != value.end() && it->is_string()) return std::unexpected(it->get<std::string>());
  }
  return std::unexpected(std::string(kRequestFailed));
}

}  // namespace vo::maproom
