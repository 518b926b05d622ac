#pragma once
// What the updater's commands reach: the update check and the install of the running program.
#include <string>

#include "src/commands/reply.h"

namespace vo::commands {

class UpdateClient {
 public:
  virtual ~UpdateClient() = default;
  // The update check: `UpdateStatus` as JSON (failures go into its `error`). May wait for
  // the network for several seconds.
  virtual std::string status() = 0;
  // Downloads, verifies and swaps in the new version, then ends the process; returns only
  // with an error text.
  virtual Done install() = 0;
};

}  // namespace vo::commands
