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

struct CompanionClient;

// The entries of this subsystem's commands (they reach the `CompanionClient`).
std::span<const commands::CommandEntry> command_entries();

// The module; without a client (the companion client was not made) its commands answer
// "unavailable".
commands::Module module(std::shared_ptr<CompanionClient> client = nullptr);

}  // namespace vo::vornpilot
