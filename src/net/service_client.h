#pragma once
// The requests the program's own services share (the platform, the companion service, the
// translation and crash services): the base URL from the hosts table (its environment
// variable overrides the built-in default), "Authorization" with "Bearer " and the token,
// "X-Overlay-Version" with the program's version, a compact JSON body with its
// "Content-Type", the service's User-Agent and time-out; and the answer read with the strict
// record reader. Each subsystem keeps its own paths and what a status means.
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/json.h"
#include "src/net/answer_caps.h"
#include "src/net/hosts.h"
#include "src/net/http.h"

namespace vo::net {

// The value of "X-Overlay-Version".
inline constexpr std::string_view kOverlayVersion = "0.2.40";

struct ServiceClientConfig {
  Service service;
  std::string default_base_url;  // "https://host", no trailing "/"
  std::string user_agent;        // empty: none sent
  std::chrono::milliseconds timeout{15000};  // the whole request
  uint64_t max_answer_bytes = answer_cap(AnswerKind::Api);  // decoded answer body
};

struct ServiceCall {
  std::string method = "GET";
  std::string path;                   // appended to the base URL as it stands ("/api/x?y=1")
  std::optional<std::string> bearer;  // the token, sent as "Authorization: Bearer {token}"
  bool version_header = true;         // "X-Overlay-Version"
  std::optional<json::Value> json_body;
  // A JSON body already written (a record in its declared member order); used when
  // `json_body` is empty. Sent with the same "Content-Type".
  std::optional<std::string> json_text;
  Headers extra_headers;              // after the shared ones, in this order
  std::optional<std::chrono::milliseconds> timeout;  // else the client's
};

class ServiceClient {
 public:
  explicit ServiceClient(ServiceClientConfig config);
  // With a base URL resolved once by the caller (the hosts table is not read again).
  ServiceClient(ServiceClientConfig config, std::string base_url);

  const std::string& base_url() const { return base_url_; }
  // The request as sent: headers in the order Authorization, Content-Type,
  // X-Overlay-Version, User-Agent, then the extra ones.
  Request build(const ServiceCall& call) const;
  // The answer whatever its status, or the transport's error text.
  std::expected<Response, std::string> send(const ServiceCall& call) const;

 private:
  ServiceClientConfig config_;
  std::string base_url_;
};

// An answer's body parsed for a strict record reader (a repeated key stays visible to it);
// the parser's error text when the body is not JSON.
std::expected<json::Value, std::string> answer_json(const Response& response);

// The body read as a record by `read` (a function of the JSON value to expected<T, text>).
template <class Read>
auto read_answer(const Response& response, Read read) -> decltype(read(std::declval<const json::Value&>())) {
  auto value = answer_json(response);
  if (!value) return std::unexpected(value.error());
  return read(*value);
}

}  // namespace vo::net
