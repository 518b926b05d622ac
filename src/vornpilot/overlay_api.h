#pragma once
// The companion service's HTTP client and its overlay API: the one authorised request every
// overlay call goes through, its three kinds of failure, and the two typed reads.
#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/json.h"
#include "src/net/http.h"
#include "src/vornpilot/overlay_records.h"

namespace vo::vornpilot {

inline constexpr std::string_view kCompanionUserAgent = "vaelmor-overlay/2.0 (your-dino panel reader; personal use)";
inline constexpr std::chrono::milliseconds kCompanionTimeout{30000};

// The client every companion request uses: its User-Agent and its 30 s time-out; callers
// add their own headers per request.
struct CompanionHttp {
  std::string user_agent{kCompanionUserAgent};
  std::chrono::milliseconds timeout = kCompanionTimeout;

  std::expected<net::Response, std::string> send(net::Request request) const;
};
std::expected<CompanionHttp, std::string> companion_http_client();

struct VornpilotApiError {
  enum class Kind { Unauthorized, NotFound, Message };
  Kind kind = Kind::Message;
  std::string text;  // "unauthorized", "not found", or the message

  static VornpilotApiError unauthorized() { return {Kind::Unauthorized, "unauthorized"}; }
  static VornpilotApiError not_found() { return {Kind::NotFound, "not found"}; }
  static VornpilotApiError message(std::string text) { return {Kind::Message, std::move(text)}; }
};

template <class T>
using ApiResult = std::expected<T, VornpilotApiError>;

inline constexpr std::string_view kOverlayMePath = "/api/overlay/me";
inline constexpr std::string_view kOverlayMapPath = "/api/overlay/map";

// Where the overlay API lives: its base URL (no trailing "/") and the client.
struct OverlayApi {
  std::string base_url;
  CompanionHttp http;
};

// `method` "GET" or "POST"; `path` begins with "/". The body is read before the status is
// judged; 401 (or a success answer {"error":"unauthorized"}) is Unauthorized, 404 NotFound.
ApiResult<json::Value> overlay_api_request(const OverlayApi& api, std::string_view method, std::string_view path,
                                           std::string_view token, const std::optional<json::Value>& body = {});
ApiResult<OverlayMe> fetch_overlay_me(const OverlayApi& api, std::string_view token);
ApiResult<OverlayMap> fetch_overlay_map(const OverlayApi& api, std::string_view token);

}  // namespace vo::vornpilot
