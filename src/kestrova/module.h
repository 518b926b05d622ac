#pragma once
// The community platform client: sign-in, account state, the graveyard and storage of the
// character, the library pages and the chat, as the commands reach them.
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

namespace vo::kestrova {

using commands::Done;
using commands::JsonText;
using commands::MapPoint;

struct PlatformClient;

// The entries of this subsystem's commands (they reach the `PlatformClient`).
std::span<const commands::CommandEntry> command_entries();

// The module; without a client (the platform client did not start) its commands answer
// "unavailable".
commands::Module module(std::shared_ptr<PlatformClient> client = nullptr);

}  // namespace vo::kestrova
