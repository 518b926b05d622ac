/*
 * Connects the hotkey code to the command layer: the handlers call whatever `HotkeyClient` the
 * context provides. `module` carries the command table alone; `running_module` adds a client and a
 * start step that calls its `apply`. `make_running` builds that client from the running parts,
 * after wiring in the minimap's toggles.
 */
#include "src/hotkeys/module.h"

#include <optional>
#include <string>

#include "src/commands/context.h"
#include "src/minimap/module.h"

namespace vo::hotkeys {

namespace {

using namespace commands;

Reply w_apply_hotkeys(Context& ctx, const Args&) {
  VO_CLIENT(HotkeyClient, hotkeys);
  hotkeys.apply();
  return reply_null();
}
Reply w_check_hotkey_available(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "check_hotkey_available";
  VO_TEXT(spec, "spec");
  // A text that does not parse never reaches the system.
  std::optional<core::HotkeyCombo> combo = core::parse_hotkey_spec(spec);
  if (!combo) return reply_bool(false);
  VO_CLIENT(HotkeyClient, hotkeys);
  return reply_bool(hotkeys.probe(*combo));
}

constexpr CommandEntry kEntries[] = {
    {"apply_hotkeys", Kind::Sync, true, w_apply_hotkeys},
    {"check_hotkey_available", Kind::Sync, false, w_check_hotkey_available},
};

}  // namespace

namespace {

// The running hotkeys; the minimap's toggles reach the minimap made before, when there is one.
commands::Module make_running(commands::RunningParts& parts) {
  HotkeyDeps deps = session_hotkey_deps(parts.platform);
  if (minimap::MinimapClient* m = parts.clients.find<minimap::MinimapClient>()) {
    // The callbacks keep a plain pointer, so the minimap client has to outlive the hotkey threads;
    // without a minimap they stay empty and the actions do nothing.
    deps.toggle_map_view = [m] { m->toggle_view(); };
    deps.toggle_minimap_expand = [m] { (void)m->toggle_expanded(); };
  }
  return running_module(std::make_shared<RunningHotkeys>(parts.app, std::move(deps)));
}

}  // namespace

commands::ModuleMaker maker() { return {module, nullptr, make_running}; }

commands::Module module() { return commands::command_module("hotkeys", kEntries); }

commands::Module running_module(std::shared_ptr<RunningHotkeys> hotkeys) {
  commands::Module m = module();
  // Copying the pointer here must come before the move on the next line, which empties `hotkeys`.
  m.start = [hotkeys](app::Application&) { hotkeys->apply(); };
  m.clients.provide(std::static_pointer_cast<HotkeyClient>(std::move(hotkeys)));
  return m;
}

}  // namespace vo::hotkeys
