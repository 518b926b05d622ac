#pragma once
// A subsystem as the program assembles it: the commands it exports, the clients those commands
// and the other modules reach (found by type; the rules of rules.h among them), the threads it
// starts, its start-up step, its deep-link handlers, what it adds to the state snapshot and
// what it is told of window events. Each subsystem folder offers one function returning its
// `Module`; the composition root (src/program/) collects them. A module that did not start
// provides no client, and each of its commands answers "unavailable" (see `need_client`).
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/app/application.h"
#include "src/app/deep_links.h"
#include "src/commands/entry.h"
#include "src/commands/rules.h"
#include "src/commands/clients.h"

namespace vo::platform {
struct PlatformSession;
}  // namespace vo::platform
namespace vo::dino {
struct DinoUpdates;
}  // namespace vo::dino

namespace vo::commands {

// A thread that lives for the rest of the process, started by set-up.
struct ModuleThread {
  std::string name;
  std::function<void(app::Application&)> body;
};

struct Module {
  std::string_view name;
  std::span<const CommandEntry> commands;
  // Its clients, found by type.
  Clients clients;
  std::vector<ModuleThread> threads;
  // Run once by set-up right after the data folders are made, before the stored basemap
  // choice is checked and the main window shown; the threads it answers are started once
  // that check is done (may stay empty).
  std::function<std::vector<ModuleThread>(app::Application&)> early_step;
  // Run once by set-up after the main window was shown and before the tray is made; its error
  // aborts start-up (may stay empty).
  std::function<shell::Result(app::Application&)> window_step;
  // Run once by set-up after the threads were started (may stay empty).
  std::function<void(app::Application&)> start;
  // The kinds of deep link it finishes, each with its handler.
  std::vector<app::DeepLinkHandler> deep_links;
  // Its part of the state snapshot, sent after the core's events (may stay empty).
  std::function<void()> snapshot;
  // Told of every window event before the application's own handling (never prevents a close).
  std::function<void(const shell::WindowEvent&)> window_events;
};

// A module of commands alone: no client, thread or step.
inline Module command_module(std::string_view name, std::span<const CommandEntry> commands) {
  Module m;
  m.name = name;
  m.commands = commands;
  return m;
}

// What the composition root hands the makers of the running modules.
struct RunningParts {
  const platform::PlatformSession& platform;
  app::Application& app;
  // The run's one character-panel store.
  dino::DinoUpdates& dino;
  // The clients provided so far, found by type: every module's opened clients, then the
  // clients of the modules made before.
  Clients clients;
};

// How a subsystem takes part: its module without clients, and its running form. Before any
// running module is made, every `open` provides the clients that other makers need; then
// every `make` builds its module over the parts, in start-up order.
struct ModuleMaker {
  Module (*idle)();
  void (*open)(RunningParts&) = nullptr;
  // Empty: the idle form runs as it is.
  Module (*make)(RunningParts&) = nullptr;
};

}  // namespace vo::commands
