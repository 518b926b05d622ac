#pragma once
// The command bodies of the platform's tabs: graveyard, vault actions, reference library and
// assistant chat, over the program's one session.
#include <memory>

#include "src/kestrova/module.h"
#include "src/kestrova/session.h"

namespace vo::kestrova {

// Fills the tabs' members of `service`; each body keeps `owner` alive with it.
void add_platform_tab_bodies(PlatformService& service, std::shared_ptr<void> owner, Session& session);

}  // namespace vo::kestrova
