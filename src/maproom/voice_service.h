#pragma once
// Where the room commands' web API pass-through sends: taken from the room's environment.
#include "src/maproom/friends_api.h"
#include "src/maproom/room_state.h"

namespace vo::maproom {

// The pass-through to the platform of the room's environment (its address, token and CA).
FriendsApiEnv friends_api_env(const RoomEnv& env);

}  // namespace vo::maproom
