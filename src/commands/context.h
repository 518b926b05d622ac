#pragma once
// What every command body reaches: the application handle (the window shell with its windows,
// events and opener, the application state, the state snapshot) and the clients the modules
// provided. `shell` and `state` are the application's own, named here because most bodies
// reach nothing else.
#include "src/app/application.h"
#include "src/commands/clients.h"

namespace vo::commands {

inline constexpr const char* kLogTarget = "vaelmor_overlay_lib::commands";

struct Context {
  explicit Context(app::Application& app, Clients clients = {})
      : app(app), shell(app.shell), state(app.state), clients(std::move(clients)) {}

  app::Application& app;
  shell::Shell& shell;
  app::AppState& state;
  Clients clients;
};

}  // namespace vo::commands
