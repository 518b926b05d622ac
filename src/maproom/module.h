#pragma once
// Map rooms and voice: the commands of the room page over the room client (room state, marks,
// notes and lines, voice presence, the friends web API).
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

namespace vo::maproom {

using commands::Done;
using commands::JsonText;
using commands::MapPoint;

struct RoomClient;

// The entries of this subsystem's commands (they reach the `RoomClient`).
std::span<const commands::CommandEntry> command_entries();

// The module; without a client (the room did not start) its commands answer "unavailable".
commands::Module module(std::shared_ptr<RoomClient> client = nullptr);

}  // namespace vo::maproom
