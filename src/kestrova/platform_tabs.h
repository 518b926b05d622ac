#pragma once
// The command bodies of the platform's tabs: graveyard, vault actions, reference library and
// assistant chat, over the program's one session.
#include <memory>

#include "src/kestrova/dino_cache.h"
#include "src/kestrova/module.h"
#include "src/kestrova/refresh.h"
#include "src/kestrova/session.h"

namespace vo::kestrova {

// Fills the tabs' members of `service`; each body keeps `owner` alive with it. The vault's
// refresh fills the process's cache; the command announces what it fetched.
void add_platform_tab_bodies(PlatformService& service, std::shared_ptr<void> owner, Session& session,
                             DinoCache& cache = process_dino_cache());

// The refresh thread's storage step: the vault without sync, cached and announced as
// "kestrova://storage" through `emit`.
std::function<void()> storage_refresh_step(Session& session, EventEmitter emit, DinoCache& cache = process_dino_cache());

}  // namespace vo::kestrova
