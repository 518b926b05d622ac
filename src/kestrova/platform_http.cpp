#include "src/kestrova/platform_http.h"

#include <fmt/format.h>

#include "src/base/log.h"
#include "src/net/hosts.h"
#include "src/net/status_phrase.h"
#include "src/net/url.h"

namespace vo::kestrova {
namespace {

std::string failure(std::string_view kind, std::string_view url) { return fmt::format("{} for url ({})", kind, url); }

}  // namespace

std::string check_platform_base_url(std::string_view base) {
  auto url = net::parse_url(base);
  if (!url) return fmt::format("not an absolute URL: {}", url.error());
  if (std::string why = net::check_url_allowed(*url); !why.empty()) return why;
  if (!url->userinfo.empty()) return "a user name is not allowed in the platform address";
  if (!url->query.empty() || !url->fragment.empty() || base.find_first_of("?#") != std::string_view::npos)
    return "a query or fragment is not allowed in the platform address";
  return "";
}

std::string platform_base_url() { return net::service_base_url(net::Service::Kestrova, kDefaultPlatformBaseUrl); }

PlatformHttp platform_http_from_env() {
  PlatformHttp http;
  http.base_url = platform_base_url();
  if (std::string why = check_platform_base_url(http.base_url); !why.empty())
    VO_WARN("vaelmor_overlay_lib::auth::kestrova_platform", "platform address {} refused: {}", http.base_url, why);
  return http;
}

std::string status_text(int status) { return net::status_text(status); }

std::string_view transport_failure_kind(std::string_view e) {
  // The texts net::perform gives for a redirect it cannot or will not follow. The scheme
  // rule's texts can only come from a redirect here: the first address was checked before.
  if (e.starts_with("too many redirects") || e.starts_with("invalid redirect target") || e.starts_with("redirect to ") ||
      e.starts_with("plain http refused") || e.starts_with("unsupported URL scheme"))
    return kRedirectError;
  // Only these are known to arise after the answer's head came in.
  if (e.starts_with("answer larger than") || e.find("transfer closed") != std::string_view::npos)
    return kBodyError;
  if (e.find("unencoding") != std::string_view::npos || e.find("content encoding") != std::string_view::npos)
    return kDecodeError;
  return kSendError;
}

std::expected<PlatformResponse, std::string> platform_send(const PlatformHttp& http, const PlatformCall& call) {
  // No User-Agent: the platform's requests carry only the headers their family names.
  const net::ServiceClient client({net::Service::Kestrova, http.base_url, "", http.timeout}, http.base_url);
  net::Request req = client.build(call);
  // The base URL comes from a build-time default or the environment: check it on every
  // request, so that a refused address sends nothing at all.
  auto parsed = net::parse_url(req.url);
  if (!parsed || !net::check_url_allowed(*parsed).empty() || !check_platform_base_url(http.base_url).empty())
    return std::unexpected(failure(kBuilderError, req.url));
  req.connect_timeout = std::chrono::milliseconds(0);  // the one overall time-out bounds the connection too
  req.ca_file = http.ca_file;
  auto res = net::perform(req);
  if (!res) {
    // The failure's kind alone would not say which cap was passed.
    if (res.error().starts_with("answer larger than"))
      VO_WARN("vaelmor_overlay_lib::auth::kestrova_platform", "{} {}: {}", req.method,
              call.path.substr(0, call.path.find('?')), res.error());
    return std::unexpected(failure(transport_failure_kind(res.error()), req.url));
  }
  return PlatformResponse{res->status, std::move(res->body), std::move(res->url)};
}

std::expected<PlatformResponse, std::string> platform_get(const PlatformHttp& http, std::string_view path,
                                                          std::string_view token) {
  return platform_send(http, {.path = std::string(path), .bearer = std::string(token)});
}

namespace {
std::expected<PlatformResponse, std::string> post_json_text(const PlatformHttp& http, std::string_view path,
                                                            std::string_view token, std::string body) {
  return platform_send(http, {.method = "POST",
                              .path = std::string(path),
                              .bearer = std::string(token),
                              .json_text = std::move(body)});
}
}  // namespace

std::expected<PlatformResponse, std::string> platform_post_json(const PlatformHttp& http, std::string_view path,
                                                                std::string_view token, const json::Ordered& body) {
  return post_json_text(http, path, token, json::write(body));
}

std::expected<PlatformResponse, std::string> platform_post_json(const PlatformHttp& http, std::string_view path,
                                                                std::string_view token, const json::Value& body) {
  return post_json_text(http, path, token, json::write(body));
}

std::expected<PlatformResponse, std::string> platform_get_public(const PlatformHttp& http, std::string_view path) {
  return platform_send(http, {.path = std::string(path)});
}

}  // namespace vo::kestrova
