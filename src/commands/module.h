#pragma once
// A subsystem as the program assembles it: the commands it exports, the services those
// commands reach, the threads it starts, its start-up step, its deep-link handlers, what it
// adds to the state snapshot and the rules it answers for others. Each subsystem folder
// offers one function returning its `Module`; the composition root (src/program/) collects
// them. A subsystem not built yet exports its command entries alone: its services are
// absent, and each of its commands answers "unavailable" (see `need` in services.h).
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/app/application.h"
#include "src/app/deep_links.h"
#include "src/commands/entry.h"
#include "src/commands/services.h"
#include "src/position/seams.h"

namespace vo::commands {

// A thread that lives for the rest of the process, started by set-up.
struct ModuleThread {
  std::string name;
  std::function<void(app::Application&)> body;
};

struct Module {
  std::string_view name;
  std::span<const CommandEntry> commands;
  Services services;
  std::vector<ModuleThread> threads;
  // Run once by set-up after the threads were started (may stay empty).
  std::function<void(app::Application&)> start;
  // The deep links it finishes (members left empty are another module's).
  app::DeepLinkSeams deep_links;
  // --- rules it answers for others (at most one module answers each) ---
  position::AccessRule access_rule;       // may the clipboard position be applied, the minimap shown
  std::function<bool()> on_game_server;   // is the user's character on the community's game server
  position::PresenceSender presence;      // where the position goes for the map room
  std::function<void()> resend_last_dino_update;  // its part of the state snapshot
  // Told of every window event before the application's own handling (never prevents a close).
  std::function<void(const shell::WindowEvent&)> window_events;
};

}  // namespace vo::commands
