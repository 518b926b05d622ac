#pragma once
// The player's garage on the companion service: its view, and the changing commands that the
// service runs on its own and reports through a status the client polls.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/clock.h"
#include "src/base/json.h"

namespace vo::vornpilot {

struct GarageView {
  json::Value dinos = json::Value::array();
  bool selling_enabled = false;
  bool live_swap = false;
  std::optional<std::string> currency_name;
};

GarageView garage_view_from_json(const json::Value& response);
// Compact JSON with the members dinos, sellingEnabled, liveSwap, currencyName in this order.
std::string encode_garage_view_response(const GarageView& view);

// One overlay API request with the stored token: the answer parsed, or the error's text
// ("unauthorized", "not found" or the message).
using OverlayCall = std::function<std::expected<json::Value, std::string>(
    std::string_view method, const std::string& path, const std::optional<json::Value>& body)>;

inline constexpr int kGarageStatusPolls = 40;
inline constexpr std::chrono::milliseconds kGaragePollPause{1500};

// Sends the command and, when the service answers with a command id, polls its status (a
// pause before each of at most 40 polls): the "done" status, or the command's error text,
// "failed" or "timeout".
std::expected<json::Value, std::string> run_garage_command(const OverlayCall& call, Clock& clock,
                                                           const std::string& path, const json::Value& body);

}  // namespace vo::vornpilot
