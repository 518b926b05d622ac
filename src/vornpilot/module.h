#pragma once
// The companion service client: its sign-in, state, overlay map, assets and garage, as the
// commands reach them.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/base/json.h"
#include "src/commands/args.h"
#include "src/commands/module.h"
#include "src/commands/reply.h"

namespace vo::vornpilot {

using commands::Done;
using commands::JsonText;
using commands::MapPoint;

struct CompanionService {
  std::function<std::string()> vornpilot_state;  // VornpilotStatus
  std::function<void()> vornpilot_apply;
  std::function<Done()> vornpilot_logout;
  std::function<void()> vornpilot_cancel_login;
  std::function<Done(const std::string& domain)> vornpilot_login;
  std::function<Done()> vornpilot_token_login;
  std::function<Done(const std::string& domain, const std::string& cookie)> vornpilot_set_cookie;
  std::function<Done(const std::string& token)> vornpilot_set_token;
  std::function<JsonText()> vornpilot_overlay_map;  // OverlayMapView
  // The local path of the stored asset (plain text, not JSON).
  std::function<std::expected<std::string, std::string>(const std::string& url)> vornpilot_cdn_asset;
  // The asset store's prefix: the service's base URL followed by "/cdn/skinviewer/".
  std::function<std::string()> vornpilot_asset_prefix;
  std::function<JsonText()> vornpilot_garage;       // GarageView
  std::function<JsonText(const std::string& path, const json::Value& body)> garage_action;
};

// The entries of this subsystem's commands (they reach `CompanionService`).
std::span<const commands::CommandEntry> command_entries();

// The module; without a service (the subsystem is not built yet) its commands answer
// "unavailable".
commands::Module module(std::shared_ptr<CompanionService> service = nullptr);

}  // namespace vo::vornpilot
