/*
 * Wraps a vault refresh as a no-argument callback that holds session and cache by reference, so
 * both must outlive it; the refresh's result is dropped.
 */
#include "src/kestrova/platform_tabs.h"

#include "src/app/event_names.h"
#include "src/kestrova/vault.h"

namespace vo::kestrova {

std::function<void()> storage_refresh_step(Session& session, EventEmitter emit, DinoCache& cache) {
  return [&session, &cache, emit = std::move(emit)] {
    (void)refresh_storage(session, false, cache, [&emit](const std::string& payload) {
      if (emit) emit(events::kKestrovaStorage, payload);
    });
  };
}

}  // namespace vo::kestrova
