#pragma once
// Global hotkeys as a module: the commands that re-register the bindings and try one
// combination, the client they reach and the start step of the running hotkeys.
#include <memory>

#include "core/hotkey_spec.h"
#include "src/commands/module.h"
#include "src/hotkeys/hotkey_actions.h"

namespace vo::hotkeys {

// What the hotkey commands reach.
class HotkeyClient {
 public:
  virtual ~HotkeyClient() = default;
  // Restarts the registration thread; returns once it reported ready (or gave up).
  virtual void apply() = 0;
  // Whether the combination can be registered now (see `probe_hotkey`).
  virtual bool probe(const core::HotkeyCombo& combo) = 0;
};

// The hotkeys of the running program: the state's hotkey thread over `deps`.
class RunningHotkeys final : public HotkeyClient {
 public:
  RunningHotkeys(app::Application& app, HotkeyDeps deps) : app_(app), deps_(std::move(deps)) {}
  void apply() override { start_hotkeys(app_.state.hotkey_thread, app_, deps_); }
  bool probe(const core::HotkeyCombo& combo) override { return probe_hotkey(combo, deps_.open_registrar); }

 private:
  app::Application& app_;
  const HotkeyDeps deps_;
};

// The commands alone: each answers "unavailable" until a client is provided.
commands::Module module();
// The running hotkeys' module: its commands with `hotkeys` as their client, and the start step
// that registers the bindings.
commands::Module running_module(std::shared_ptr<RunningHotkeys> hotkeys);
// Its maker: the running hotkeys, whose minimap toggles reach the minimap's client.
commands::ModuleMaker maker();

}  // namespace vo::hotkeys
