/*
 * Turns the fixed list of subsystem makers into modules and folds their parts into what start-up
 * installs. running_modules opens and makes them over the shared RunningParts, while
 * program_modules takes the idle forms alone. The remaining functions read the finished modules:
 * commands, clients and handlers are gathered from all of them, but the access rule and the
 * presence sender come from the first module that has one. List order thus decides start-up,
 * lookup and call order.
 */
#include "src/program/modules.h"

#include <utility>

#include "src/commands/core_commands.h"
#include "src/hotkeys/module.h"
#include "src/kestrova/running.h"
#include "src/mapdata/module.h"
#include "src/minimap/module.h"
#include "src/position/module.h"
#include "src/position/payloads.h"
#include "src/position/pipeline.h"
#include "src/program/room.h"
#include "src/vornpilot/running.h"
#include "src/waypoints/module.h"

namespace vo::program {

commands::Module core_module(commands::Clients clients) {
  commands::Module m;
  m.name = "core";
  m.commands = commands::core_command_entries();
  m.clients = std::move(clients);
  return m;
}

namespace {

// The subsystems in start-up order.
const commands::ModuleMaker kSubsystems[] = {
    {position::module},
    {waypoints::module},
    minimap::maker(),
    hotkeys::maker(),
    mapdata::maker(),
    room_maker(),
    kestrova::maker(),
    vornpilot::maker(),
};

}  // namespace

std::vector<commands::Module> program_modules(commands::Module core) {
  std::vector<commands::Module> modules;
  modules.push_back(std::move(core));
  for (const commands::ModuleMaker& maker : kSubsystems) modules.push_back(maker.idle());
  return modules;
}

std::vector<commands::Module> running_modules(commands::Module core, commands::RunningParts& parts) {
  // Opening is a pass of its own, so a maker can find a client opened further down the list:
  // room_maker comes before kestrova, yet make_room looks up a kestrova::PlatformClient in parts.
  for (const commands::ModuleMaker& maker : kSubsystems)
    if (maker.open) maker.open(parts);
  std::vector<commands::Module> modules;
  // The core must stay first, because run() later sets its clients through modules.front(). They
  // do not join parts here, so the makers cannot see them.
  modules.push_back(std::move(core));
  for (const commands::ModuleMaker& maker : kSubsystems) {
    modules.push_back(maker.make ? maker.make(parts) : maker.idle());
    parts.clients.merge(modules.back().clients);
  }
  return modules;
}

std::expected<commands::CommandTable, std::string> command_table(std::span<const commands::Module> modules) {
  std::vector<std::span<const commands::CommandEntry>> parts;
  for (const commands::Module& m : modules) parts.push_back(m.commands);
  return commands::CommandTable::build(parts);
}

commands::Clients command_clients(std::span<const commands::Module> modules) {
  commands::Clients all;
  for (const commands::Module& m : modules) all.merge(m.clients);
  return all;
}

position::AccessRule access_rule(std::span<const commands::Module> modules) {
  // A client whose function is empty is passed over, and the search goes on to the next module.
  for (const commands::Module& m : modules)
    if (const auto* rule = m.clients.find<commands::AccessRuleClient>(); rule && rule->allowed) return rule->allowed;
  return position::access_not_allowed();
}

position::PresenceSender presence_sender(std::span<const commands::Module> modules) {
  for (const commands::Module& m : modules)
    if (const auto* sink = m.clients.find<commands::PresenceClient>(); sink && sink->send) return sink->send;
  return position::presence_not_connected();
}

app::DeepLinkSeams deep_link_handlers(std::span<const commands::Module> modules) {
  std::vector<app::DeepLinkHandler> handlers;
  for (const commands::Module& m : modules) handlers.insert(handlers.end(), m.deep_links.begin(), m.deep_links.end());
  return app::deep_link_seams(handlers);
}

std::function<void()> snapshot_additions(std::span<const commands::Module> modules) {
  std::vector<std::function<void()>> parts;
  for (const commands::Module& m : modules)
    if (m.snapshot) parts.push_back(m.snapshot);
  // An empty function tells the caller there is nothing to run; snapshot_sources tests for it, as
  // calling it would throw.
  if (parts.empty()) return {};
  // The closure holds its own copies, so it does not need the span after this returns.
  return [parts] {
    for (const auto& part : parts) part();
  };
}

app::SnapshotSources snapshot_sources(shell::Shell& shell, app::AppState& state, dino::DinoUpdates& dino,
                                      std::span<const commands::Module> modules) {
  app::SnapshotSources snapshot;
  snapshot.build_trail_payload = position::trail_payload_json;
  // The snapshot keeps bare pointers, so shell, state and dino must outlive it; run() keeps all
  // three in Running, which is never destroyed.
  app::AppState* st = &state;
  snapshot.get_current_position = [st] { return position::current_position_json(*st); };
  shell::Shell* sh = &shell;
  dino::DinoUpdates* store = &dino;
  snapshot.resend_last_dino_update = [sh, store, parts = snapshot_additions(modules)] {
    dino::resend_last_dino_update(*sh, *store);
    if (parts) parts();
  };
  return snapshot;
}

std::function<void(const shell::WindowEvent&)> window_event_observers(std::span<const commands::Module> modules) {
  std::vector<std::function<void(const shell::WindowEvent&)>> parts;
  for (const commands::Module& m : modules)
    if (m.window_events) parts.push_back(m.window_events);
  if (parts.empty()) return {};
  return [parts](const shell::WindowEvent& e) {
    for (const auto& part : parts) part(e);
  };
}

}  // namespace vo::program
