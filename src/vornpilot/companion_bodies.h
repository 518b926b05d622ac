#pragma once
// The bodies of the companion commands that keep state of their own or speak the overlay API
// with the stored token: the live map, the skin viewer's assets and the garage.
#include <string>

#include "src/base/json.h"
#include "src/vornpilot/module.h"
#include "src/vornpilot/running.h"

namespace vo::vornpilot {

// The live map's view (OverlayMapView), through the client's one map made on first use.
JsonText vornpilot_overlay_map(CompanionClient& client, Companion& c);
// The local path of the stored asset, through the client's one asset store made on first use
// (its progress is announced through the companion's shell).
std::expected<std::string, std::string> vornpilot_cdn_asset(CompanionClient& client, Companion& c, const std::string& url);
// The garage (GarageView): "not-logged-in" without a stored token.
JsonText vornpilot_garage(Companion& c);
// One garage command on `path` with `body`: "not-logged-in" without a stored token.
JsonText garage_action(Companion& c, const std::string& path, const json::Value& body);

}  // namespace vo::vornpilot
