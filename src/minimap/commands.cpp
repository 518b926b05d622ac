/*
 * Binds three synchronous commands to the MinimapClient interface and builds the module in two
 * forms: module() has the commands alone, running_module() puts a live Minimap behind them.
 * make_running looks up its access, game-server and sign-in clients among those already provided,
 * so their modules have to come first.
 */
#include "src/minimap/module.h"

#include "src/commands/context.h"
#include "src/minimap/minimap.h"

namespace vo::minimap {

namespace {

using namespace commands;

Reply w_toggle_map_view(Context& ctx, const Args&) {
  VO_CLIENT(MinimapClient, minimap);
  minimap.toggle_view();
  return reply_null();
}
Reply w_toggle_minimap_expand(Context& ctx, const Args&) {
  VO_CLIENT(MinimapClient, minimap);
  return reply_bool(minimap.toggle_expanded());
}
Reply w_minimap_is_expanded(Context& ctx, const Args&) {
  VO_CLIENT(MinimapClient, minimap);
  return reply_bool(minimap.is_expanded());
}

constexpr CommandEntry kEntries[] = {
    {"toggle_map_view", Kind::Sync, false, w_toggle_map_view},
    {"toggle_minimap_expand", Kind::Sync, false, w_toggle_minimap_expand},
    {"minimap_is_expanded", Kind::Sync, false, w_minimap_is_expanded},
};

}  // namespace

namespace {

// The running minimap: the access rule, the game-server question and the sign-in state of
// the modules opened, and the layout values of the run's character-panel store.
commands::Module make_running(commands::RunningParts& parts) {
  // A client that is not found leaves its function empty: without the access rule the supervisor
  // is told that access is denied.
  const auto* access = parts.clients.find<commands::AccessRuleClient>();
  const auto* server = parts.clients.find<commands::GameServerClient>();
  MinimapDeps deps = session_minimap_deps(parts.platform, access ? access->allowed : nullptr,
                                          server ? server->on_game_server : nullptr);
  if (const auto* sign_in = parts.clients.find<commands::SignInClient>()) {
    deps.signed_out = sign_in->signed_out;
    deps.wake = sign_in->saved;
  }
  // Borrowed, not owned: the character store must outlive the Minimap.
  deps.dino = &parts.dino;
  return running_module(std::make_shared<Minimap>(parts.app, std::move(deps)));
}

}  // namespace

commands::ModuleMaker maker() { return {module, nullptr, make_running}; }

commands::Module module() { return commands::command_module("minimap", kEntries); }

commands::Module running_module(std::shared_ptr<Minimap> minimap) {
  commands::Module m = module();
  // The step copies the shared_ptr before the next statement moves it away; in the reverse order
  // it would capture null.
  m.window_step = [minimap](app::Application&) { return init_minimap(*minimap); };
  m.clients.provide(std::static_pointer_cast<MinimapClient>(std::move(minimap)));
  return m;
}

}  // namespace vo::minimap
