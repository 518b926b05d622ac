#pragma once
// Requests to the Kestrova platform: one origin (the platform base URL), one overall
// time-out per request (connection, sending and reading together), the application version
// header, compact JSON bodies. A thin layer over net::perform, which already keeps libcurl's
// "Expect: 100-continue" and implicit form Content-Type off the wire, refuses plain http off
// loopback and drops credentials on a redirect to another origin.
//
// A failure to get an answer is a short description that callers pass on unchanged: the
// kind of failure, then " for url (" + the full URL + ")". Any HTTP status is an answer;
// callers decide what a status means. Error texts never carry a token or a request body.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/json.h"
#include "src/net/http.h"
#include "src/net/service_client.h"

namespace vo::kestrova {

inline constexpr std::string_view kDefaultPlatformBaseUrl = "https://kestrova.gg";
inline constexpr std::string_view kOverlayVersion = net::kOverlayVersion;

// The kinds of transport failure, as callers see them.
inline constexpr std::string_view kBuilderError = "builder error";
inline constexpr std::string_view kSendError = "error sending request";
inline constexpr std::string_view kDecodeError = "error decoding response body";
inline constexpr std::string_view kBodyError = "request or response body error";
inline constexpr std::string_view kRedirectError = "error following redirect";

// "" when `base` may be the platform base URL, else why not: an absolute https URL, or
// plain http for a loopback host only (a bearer token never travels in clear), with no
// user name, query or fragment.
std::string check_platform_base_url(std::string_view base);

// The built-in base URL, or the value of VAELMOR_KESTROVA_URL when it is set (trailing "/"
// removed). A value that check_platform_base_url refuses is still returned, so that every
// request fails before anything is sent rather than going to another origin unasked.
std::string platform_base_url();

struct PlatformHttp {
  std::string base_url{kDefaultPlatformBaseUrl};
  std::chrono::milliseconds timeout{15'000};         // every request but the two below
  std::chrono::milliseconds logout_timeout{10'000};  // the sign-out request
  std::optional<std::filesystem::path> ca_file;      // extra CA (test servers); else VAELMOR_CA_FILE
};

struct PlatformResponse {
  int status = 0;
  std::string body;  // as text
  std::string url;   // the address that gave the answer
  bool ok() const { return status >= 200 && status <= 299; }
};

// The settings of the running program: the base URL of platform_base_url(), the default
// time-outs, VAELMOR_CA_FILE for extra trust. A refused base URL is logged as a warning
// once here (its requests then fail with "builder error").
PlatformHttp platform_http_from_env();

// "{code} {standard reason phrase}", "599 <unknown status code>".
std::string status_text(int status);

// One request of base URL + path (plain concatenation), built by the service client that
// every service of the program shares: "Authorization" when a bearer is given, then
// "Content-Type" with a JSON body, then "X-Overlay-Version" unless turned off. The timeout
// defaults to `http.timeout`.
using PlatformCall = net::ServiceCall;
std::expected<PlatformResponse, std::string> platform_send(const PlatformHttp& http, const PlatformCall& call);

// GET with "Authorization" ("Bearer " + token) and "X-Overlay-Version", in that order.
std::expected<PlatformResponse, std::string> platform_get(const PlatformHttp& http, std::string_view path,
                                                          std::string_view token);
// POST with "Authorization", "Content-Type" ("application/json") and "X-Overlay-Version",
// in that order, and the compact JSON text of `body`.
std::expected<PlatformResponse, std::string> platform_post_json(const PlatformHttp& http, std::string_view path,
                                                                std::string_view token, const json::Ordered& body);
std::expected<PlatformResponse, std::string> platform_post_json(const PlatformHttp& http, std::string_view path,
                                                                std::string_view token, const json::Value& body);
// GET with "X-Overlay-Version" only (the public pages of the platform).
std::expected<PlatformResponse, std::string> platform_get_public(const PlatformHttp& http, std::string_view path);

// The kind of failure that a net::perform error text stands for (one of the kinds above),
// for a request whose first address was already found acceptable.
std::string_view transport_failure_kind(std::string_view net_error);

}  // namespace vo::kestrova
