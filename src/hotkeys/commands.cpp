#include "src/hotkeys/module.h"

#include <optional>
#include <string>

#include "src/commands/context.h"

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

commands::Module module() { return commands::command_module("hotkeys", kEntries); }

commands::Module running_module(std::shared_ptr<RunningHotkeys> hotkeys) {
  commands::Module m = module();
  m.start = [hotkeys](app::Application&) { hotkeys->apply(); };
  m.services.provide(std::static_pointer_cast<HotkeyClient>(std::move(hotkeys)));
  return m;
}

}  // namespace vo::hotkeys
