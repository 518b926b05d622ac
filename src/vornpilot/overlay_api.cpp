/*
 * Sends overlay API requests with a bearer token and sorts the outcome into not found,
 * unauthorized or a message text. The record fetchers build on the general request: it returns
 * parsed JSON, and a reader then turns that into a typed record. Every request passes through
 * CompanionHttp::send, which adds the client's user agent and timeout.
 */
#include "src/vornpilot/overlay_api.h"

#include <fmt/format.h>

#include "src/net/status_phrase.h"

namespace vo::vornpilot {

std::expected<net::Response, std::string> CompanionHttp::send(net::Request request) const {
  request.headers.push_back({"User-Agent", user_agent});
  // Replaces whatever timeout the caller had set in the request.
  request.timeout = timeout;
  return net::perform(request);
}

std::expected<CompanionHttp, std::string> companion_http_client() { return CompanionHttp{}; }

ApiResult<json::Value> overlay_api_request(const OverlayApi& api, std::string_view method, std::string_view path,
                                           std::string_view token, const std::optional<json::Value>& body) {
  net::Request req;
  req.method = std::string(method);
  // The two parts are joined as they stand, so the slash between them must come from one of them.
  req.url = api.base_url + std::string(path);
  req.headers = {{"Authorization", "Bearer " + std::string(token)},
                 {"Accept", "application/json"},
                 {"X-Overlay-Version", "2"}};
  if (body) {
    req.headers.push_back({"Content-Type", "application/json"});
    req.body = json::write(*body);
  }
  // The bearer token stays with the service: a redirect elsewhere is not followed.
  req.follow_redirects = false;
  req.max_body_bytes = net::answer_cap(net::AnswerKind::Api);
  auto answer = api.http.send(std::move(req));
  if (!answer) return std::unexpected(VornpilotApiError::message(answer.error()));
  // These two statuses are picked out before the general check, which would reduce them to a
  // message text that callers could not tell apart by kind.
  if (answer->status == 404) return std::unexpected(VornpilotApiError::not_found());
  if (answer->status == 401) return std::unexpected(VornpilotApiError::unauthorized());
  if (!answer->ok())
    return std::unexpected(VornpilotApiError::message(fmt::format("{} -> HTTP {}", path, net::status_text(answer->status))));
  auto value = json::parse(answer->body);
  if (!value) return std::unexpected(VornpilotApiError::message(fmt::format("{}: {}", path, value.error())));
  // A success status can still carry {"error":"unauthorized"}, which is treated like a 401. Any
  // other error text stays in the returned value for the caller to read. The type is checked first
  // because get would throw on a value that is not a string.
  if (value->is_object()) {
    auto it = value->find("error");
    if (it != value->end() && it->is_string() && it->get<std::string>() == "unauthorized")
      return std::unexpected(VornpilotApiError::unauthorized());
  }
  return std::move(*value);
}

namespace {

// The return type follows from the reader: one that yields std::expected<OverlayMe, ...> makes
// this an ApiResult<OverlayMe>. A reader's error gets the path in front, in the same form as a
// JSON parse error.
template <class Read>
auto fetch_record(const OverlayApi& api, std::string_view token, std::string_view path, Read read)
    -> ApiResult<typename decltype(read(std::declval<const json::Value&>()))::value_type> {
  auto value = overlay_api_request(api, "GET", path, token);
  if (!value) return std::unexpected(value.error());
  auto record = read(*value);
  if (!record) return std::unexpected(VornpilotApiError::message(fmt::format("{}: {}", path, record.error())));
  return std::move(*record);
}

}  // namespace

ApiResult<OverlayMe> fetch_overlay_me(const OverlayApi& api, std::string_view token) {
  return fetch_record(api, token, kOverlayMePath, read_overlay_me);
}

ApiResult<OverlayMap> fetch_overlay_map(const OverlayApi& api, std::string_view token) {
  return fetch_record(api, token, kOverlayMapPath, read_overlay_map);
}

}  // namespace vo::vornpilot
