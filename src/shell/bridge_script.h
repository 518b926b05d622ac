#pragma once
// The page side of the bridge: the script that defines `window.__VO_BRIDGE__` before any
// page script runs. One script, two transports: the WebKit message handler (answers and
// events come back as the message's JSON text, handed to `window.__VO_BRIDGE_RECEIVE__`), or a
// WebSocket to the headless shell's loopback server.
#include <string>

namespace vo::shell {

struct BridgeScriptOptions {
  std::string label;          // the window's label
  std::string asset_prefix;   // convertFileSrc: prefix + encodeURIComponent(path) + asset_suffix
  std::string asset_suffix;
  std::string websocket_url;  // empty: the WebKit message handler "vo"
  std::string own_origin;     // the bridge defines itself only on pages of this origin
};

std::string bridge_script(const BridgeScriptOptions& options);

}  // namespace vo::shell
