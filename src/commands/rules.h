#pragma once
// The rules one module answers for the others, each a client found by type among the modules'
// clients (at most one module provides each). Without one, the composition root stands in:
// nobody may apply a clipboard position, the character is on no game server, nothing is shared
// with a room.
#include <functional>
#include <optional>

namespace vo {
class Bell;
}  // namespace vo

namespace vo::commands {

// May the clipboard position be applied and the minimap shown.
struct AccessRuleClient {
  std::function<bool()> allowed;  // may block for one network request
};

// Is the user's character on the community's game server (the minimap's question).
struct GameServerClient {
  std::function<bool()> on_game_server;
};

// Where each position (world centimetres, and the heading when there is one) goes for the
// map room; the sink keeps its own rate limit and never fails towards the caller.
struct PresenceClient {
  std::function<void(double x_cm, double y_cm, std::optional<double> heading_deg)> send;
};

// Whether no sign-in is stored, and the bell a sign-in rings as it stores one.
struct SignInClient {
  std::function<bool()> signed_out;
  Bell* saved = nullptr;
};

}  // namespace vo::commands
