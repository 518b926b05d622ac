/*
 * Turns the service's garage answer into a view and the view into JSON, and carries a garage
 * command through to its outcome. Missing or mistyped settings fall back to defaults instead of
 * failing. A command is posted once and then followed by status requests until it is done, fails
 * or runs out of polls.
 */
#include "src/vornpilot/garages.h"

#include "src/net/url.h"

namespace vo::vornpilot {

namespace {

// The pointer leads into v, so it must not be used after v is changed or destroyed.
const json::Value* member(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const json::Value& v, std::string_view key) {
  const json::Value* m = member(v, key);
  if (m == nullptr || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

bool bool_member(const json::Value* v, std::string_view key) {
  if (v == nullptr) return false;
  const json::Value* m = member(*v, key);
  return m != nullptr && m->is_boolean() && m->get<bool>();
}

}  // namespace

GarageView garage_view_from_json(const json::Value& response) {
  GarageView view;
  const json::Value* settings = member(response, "settings");
  if (const json::Value* dinos = member(response, "dinos")) view.dinos = *dinos;
  view.selling_enabled = bool_member(settings, "sellingEnabled");
  view.live_swap = bool_member(settings, "liveSwap");
  if (settings != nullptr) view.currency_name = string_member(*settings, "currencyName");
  return view;
}

std::string encode_garage_view_response(const GarageView& view) {
  json::Ordered out;
  // The round trip through text converts the value to json::Ordered, the type of the object it
  // goes into.
  out["dinos"] = json::Ordered::parse(view.dinos.dump());
  out["sellingEnabled"] = view.selling_enabled;
  out["liveSwap"] = view.live_swap;
  out["currencyName"] = json::or_null(view.currency_name);
  return json::write(out);
}

std::expected<json::Value, std::string> run_garage_command(const OverlayCall& call, Clock& clock,
                                                           const std::string& path, const json::Value& body) {
  auto answer = call("POST", path, body);
  if (!answer) return std::unexpected(answer.error());
  if (auto error = string_member(*answer, "error")) return std::unexpected(*error);
  auto command_id = string_member(*answer, "commandId");
  // Without an id there is nothing to poll, and the first answer is the result.
  if (!command_id) return answer;
  const std::string status_path = "/api/overlay/garage/status?id=" + net::form_encode(*command_id);
  // The pauses add up to at most 40 x 1.5 s = 60 s, with the time of the requests on top.
  for (int poll = 0; poll < kGarageStatusPolls; ++poll) {
    clock.sleep_for(kGaragePollPause);
    auto status = call("GET", status_path, std::nullopt);
    if (!status) return std::unexpected(status.error());
    auto state = string_member(*status, "status");
    // Any other status, or none at all, leads to the next poll.
    if (state == "done") return status;
    if (state == "failed") return std::unexpected(string_member(*status, "error").value_or("failed"));
  }
  return std::unexpected("timeout");
}

}  // namespace vo::vornpilot
