#pragma once
// The voice commands and the web API pass-through as the room module's service answers them.
#include <memory>

#include "src/maproom/friends_api.h"
#include "src/maproom/module.h"
#include "src/maproom/room_state.h"

namespace vo::maproom {

// The pass-through to the platform of the room's environment (its address, token and CA).
FriendsApiEnv friends_api_env(const RoomEnv& env);

// Fills the voice members and `friends_api_request` of `service`, over the one room.
void provide_voice_services(RoomService& service, std::shared_ptr<Room> room, FriendsApiEnv api);

}  // namespace vo::maproom
