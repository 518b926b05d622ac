#pragma once
// Blocking HTTP client over libcurl (OpenSSL): one easy handle per request.
//
// Rules every request keeps:
//  - https everywhere; plain http only for loopback hosts (127.0.0.0/8, ::1, localhost),
//    checked for the first address and for every redirect target;
//  - the system CA store, plus the certificates of an extra CA file (the request's
//    `ca_file`, else the environment variable VAELMOR_CA_FILE) for test servers;
//  - proxies from the environment (http_proxy, https_proxy, no_proxy), never for loopback;
//  - redirects are followed by this client, hop by hop, so a policy can refuse a target;
//    credentials (Authorization, Cookie) are dropped when a redirect leaves the origin.
//  - the decoded body is read up to a cap (answer_caps.h); a larger one ends the request
//    with "answer larger than N bytes".
// Failures to get an answer are error texts; any HTTP status is an answer.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/net/answer_caps.h"
#include "src/net/url.h"

namespace vo::net {

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};
using Headers = std::vector<Header>;

// Asked before each redirect is followed, with the address of the answer that redirected
// and the absolute target. Returning false ends the request with an error.
using RedirectPolicy = std::function<bool(const Url& from, const Url& to, std::string_view to_text)>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;  // sent in this order, after Host
  std::string body;
  std::chrono::milliseconds timeout{30000};          // whole request with its redirects; 0 = none
  std::chrono::milliseconds connect_timeout{10000};  // 0 = libcurl's default
  bool follow_redirects = true;
  int max_redirects = 10;
  RedirectPolicy allow_redirect;  // empty: every target that passes the scheme rule
  bool accept_gzip = true;        // sends "Accept-Encoding: gzip" and decodes the answer
  std::optional<std::filesystem::path> ca_file;     // else VAELMOR_CA_FILE when set
  // Decoded bytes of an in-memory body; more fail the request. Every request has one: the
  // caller picks its kind's cap, an account or API answer's when it says nothing.
  uint64_t max_body_bytes = answer_cap(AnswerKind::Api);
};

struct Response {
  int status = 0;
  std::string reason;  // as sent, else the standard phrase
  Headers headers;     // of the final answer, in the order received
  std::string body;
  std::string url;     // the address that gave the final answer

  // First header of that name (case-insensitive).
  std::optional<std::string_view> header(std::string_view name) const;
  bool ok() const { return status >= 200 && status <= 299; }
};

std::expected<Response, std::string> perform(const Request& request);

// The scheme rule on its own: "" when `url` may be requested, else the error text.
std::string check_url_allowed(const Url& url);

// Streaming download: a 2xx body goes to `target` (created when the answer starts,
// replacing an existing file); any other answer is returned with its body in memory.
struct DownloadOptions {
  uint64_t max_bytes = answer_cap(AnswerKind::Asset);  // decoded bytes written to the file
  // Called after every piece written: bytes so far and the announced size, if any.
  std::function<void(uint64_t received, std::optional<uint64_t> total)> progress;
};

enum class DownloadFailure { Request, CreateFile, WriteFile, TooLarge };
struct DownloadError {
  DownloadFailure kind;
  std::string message;
};

std::expected<Response, DownloadError> download_to_file(const Request& request, const std::filesystem::path& target,
                                                        const DownloadOptions& options = {});

}  // namespace vo::net
