#pragma once
// The subsystems of this program as modules, and what is assembled from them: the command
// table and the clients of the command bodies, the position road's rules, the deep-link
// handlers and the state snapshot. This is the one place that names every subsystem; to
// connect one, add its maker to the list in modules.cpp.
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "src/app/deep_links.h"
#include "src/commands/module.h"
#include "src/commands/table.h"
#include "src/dino/updates.h"
#include "src/position/seams.h"

namespace vo::program {

// The overlay core's module: its commands, with the clients given.
commands::Module core_module(commands::Clients clients = {});

// Every module in start-up order, each in its form without clients (its commands answer
// "unavailable"): the core first, then the subsystems.
std::vector<commands::Module> program_modules(commands::Module core);
// The same with every subsystem in its running form, made over `parts`: first every
// subsystem opens the clients the others' makers need, then each is made in start-up order
// and its clients join `parts` for the makers after it.
std::vector<commands::Module> running_modules(commands::Module core, commands::RunningParts& parts);

// The merged table of the modules' commands; a name exported twice is refused.
std::expected<commands::CommandTable, std::string> command_table(std::span<const commands::Module> modules);
// The clients of all modules together.
commands::Clients command_clients(std::span<const commands::Module> modules);

// The rules that one module answers for the others, or their stand-ins when none does:
// nobody may apply a clipboard position, nothing is shared with a room.
position::AccessRule access_rule(std::span<const commands::Module> modules);
position::PresenceSender presence_sender(std::span<const commands::Module> modules);
// The deep-link handlers of the modules over the defaults (which answer "unavailable").
app::DeepLinkSeams deep_link_handlers(std::span<const commands::Module> modules);
// Every module's part of the state snapshot, in module order.
std::function<void()> snapshot_additions(std::span<const commands::Module> modules);
// The state snapshot of the run: the position road's trail and position, then the last character
// panel of `dino` (whichever source built it) and the modules' parts.
app::SnapshotSources snapshot_sources(shell::Shell& shell, app::AppState& state, dino::DinoUpdates& dino,
                                      std::span<const commands::Module> modules);
// Every module's window-event observer, in module order (empty when none observes).
std::function<void(const shell::WindowEvent&)> window_event_observers(std::span<const commands::Module> modules);

}  // namespace vo::program
