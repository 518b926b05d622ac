#pragma once
// The minimap as a module: its three commands (the map-view toggle, the expanded toggle and
// its question), the client they reach and the window step of the running minimap.
#include <memory>

#include "src/commands/module.h"

namespace vo::minimap {

// What the minimap's commands reach.
class MinimapClient {
 public:
  virtual ~MinimapClient() = default;
  // Between the minimap and the main window.
  virtual void toggle_view() = 0;
  // Flips the expanded state; the new value.
  virtual bool toggle_expanded() = 0;
  virtual bool is_expanded() = 0;
};

// The commands alone: each answers "unavailable" until a client is provided.
commands::Module module();
class Minimap;
// The running minimap's module: its commands with the minimap as their client, and the
// window step that creates the window and arranges the supervisor's start.
commands::Module running_module(std::shared_ptr<Minimap> minimap);
// Its maker: the running minimap over the rules and sign-in state the modules opened.
commands::ModuleMaker maker();

}  // namespace vo::minimap
