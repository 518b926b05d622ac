#pragma once
// The vault's refresh step of the platform refresh thread, over the program's one session.
#include <functional>

#include "src/kestrova/dino_cache.h"
#include "src/kestrova/refresh.h"
#include "src/kestrova/session.h"

namespace vo::kestrova {

// The refresh thread's storage step: the vault without sync, cached and announced as
// "kestrova://storage" through `emit`.
std::function<void()> storage_refresh_step(Session& session, EventEmitter emit, DinoCache& cache);

}  // namespace vo::kestrova
