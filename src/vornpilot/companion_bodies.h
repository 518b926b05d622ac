#pragma once
// The bodies of the companion commands beyond the token sign-in: the cookie sign-in, the
// live map, the garage commands and the skin viewer's assets (and their prefix), each
// reaching the started companion; before start-up they answer "unavailable".
#include <memory>

#include "src/vornpilot/module.h"
#include "src/vornpilot/running.h"

namespace vo::vornpilot {

void add_companion_bodies(CompanionService& service, const std::shared_ptr<CompanionClient>& client);

}  // namespace vo::vornpilot
