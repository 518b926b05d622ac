#pragma once
// What every command body reaches: the window shell (the application handle: windows,
// events, the opener), the application state and the services of the modules.
#include "src/app/app_state.h"
#include "src/commands/services.h"
#include "src/shell/shell.h"

namespace vo::commands {

inline constexpr const char* kLogTarget = "vaelmor_overlay_lib::commands";

struct Context {
  shell::Shell& shell;
  app::AppState& state;
  Services services;
};

}  // namespace vo::commands
