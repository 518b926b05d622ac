#pragma once
// The minimap as a module: its three commands (the map-view toggle, the expanded toggle and
// its question) and the client they reach, the running minimap.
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
// The same with `client`.
commands::Module running_module(std::shared_ptr<MinimapClient> client);

}  // namespace vo::minimap
