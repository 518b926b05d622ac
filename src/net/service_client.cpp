/*
 * Turns a ServiceCall and the client's fixed configuration into one Request, which send passes to
 * perform. The base URL is settled in the constructor and build only assembles, so a request can
 * be inspected without being sent.
 */
#include "src/net/service_client.h"

#include <utility>

namespace vo::net {

// Reads config_, not the moved-from parameter, which works because config_ is declared before
// base_url_.
ServiceClient::ServiceClient(ServiceClientConfig config)
    : config_(std::move(config)), base_url_(service_base_url(config_.service, config_.default_base_url)) {}

ServiceClient::ServiceClient(ServiceClientConfig config, std::string base_url)
    : config_(std::move(config)), base_url_(std::move(base_url)) {}

Request ServiceClient::build(const ServiceCall& call) const {
  Request r;
  r.method = call.method;
  r.url = base_url_ + call.path;
  r.timeout = call.timeout.value_or(config_.timeout);
  r.max_body_bytes = config_.max_answer_bytes;
  if (call.bearer) r.headers.push_back({"Authorization", "Bearer " + *call.bearer});
  // json_body wins when both bodies are set; with neither, no Content-Type goes out.
  if (call.json_body) {
    r.headers.push_back({"Content-Type", "application/json"});
    r.body = json::write(*call.json_body);
  } else if (call.json_text) {
    r.headers.push_back({"Content-Type", "application/json"});
    r.body = *call.json_text;
  }
  if (call.version_header) r.headers.push_back({"X-Overlay-Version", std::string(kOverlayVersion)});
  if (!config_.user_agent.empty()) r.headers.push_back({"User-Agent", config_.user_agent});
  // Appended, not merged: an extra header named like a shared one becomes a second entry.
  r.headers.insert(r.headers.end(), call.extra_headers.begin(), call.extra_headers.end());
  return r;
}

std::expected<Response, std::string> ServiceClient::send(const ServiceCall& call) const { return perform(build(call)); }

std::expected<json::Value, std::string> answer_json(const Response& response) {
  return json::parse_for_records(response.body);
}

}  // namespace vo::net
