#pragma once
// The map room of the running program: one room record with its environment and one
// presence throttle for the process, which the room commands reach, and the module that the
// composition root connects (the commands and the position road's presence seam).
#include <memory>

#include "src/commands/module.h"
#include "src/maproom/module.h"
#include "src/maproom/presence.h"
#include "src/maproom/push_to_talk.h"
#include "src/maproom/room_state.h"

namespace vo::maproom {

// Lives for the rest of the process: the connection thread uses the room until the end.
struct RoomClient {
  explicit RoomClient(RoomEnv env) : room(std::move(env)) {}
  Room room;
  PresenceThrottle throttle;
  std::shared_ptr<PttButtons> ptt_buttons = std::make_shared<PttButtons>();  // published by the watcher
};

// The module with its client and the presence sender of the position road.
commands::Module running_module(std::shared_ptr<RoomClient> client);

}  // namespace vo::maproom
