#pragma once
// The rules one module answers for the others, each a client found by type among the modules'
// clients (at most one module provides each). Without one, the composition root stands in:
// nobody may apply a clipboard position, the character is on no game server, nothing is shared
// with a room.
#include <functional>

#include "src/position/seams.h"

namespace vo::commands {

// May the clipboard position be applied and the minimap shown.
struct AccessRuleClient {
  position::AccessRule allowed;
};

// Is the user's character on the community's game server (the minimap's question).
struct GameServerClient {
  std::function<bool()> on_game_server;
};

// Where each position goes for the map room.
struct PresenceClient {
  position::PresenceSender send;
};

}  // namespace vo::commands
