/*
 * Keeps the last live and storage payloads and joins them into one state for the page. New
 * payloads replace the old ones whole, and reads hand out copies.
 */
#include "src/kestrova/dino_cache.h"

namespace vo::kestrova {

std::optional<LiveDinoPayload> cached_live(const DinoCache& cache) { return cache.live.copy(); }

void replace_cached_live(LiveDinoPayload live, DinoCache& cache) {
  cache.live.with([&](std::optional<LiveDinoPayload>& held) { held = std::move(live); });
}

std::optional<StoragePayload> cached_storage(const DinoCache& cache) { return cache.storage.copy(); }

void replace_cached_storage(StoragePayload storage, DinoCache& cache) {
  cache.storage.with([&](std::optional<StoragePayload>& held) { held = std::move(storage); });
}

PlatformDinoState platform_dino_state(const DinoCache& cache, uint64_t now_ms) {
  // Storage is read inside the live callback, so both come from one nested read; other code that
  // nests the two should keep this order. `now_ms` is the caller's time for this read and says
  // nothing of a payload's age.
  return cache.live.with([&](const std::optional<LiveDinoPayload>& live) {
    return cache.storage.with([&](const std::optional<StoragePayload>& storage) {
      return PlatformDinoState{live, storage, now_ms};
    });
  });
}

std::string encode_platform_dino_state(const PlatformDinoState& state) {
  json::Ordered o = json::Ordered::object();
  o["live"] = json::or_null(state.live, live_dino_payload_json);
  o["storage"] = json::or_null(state.storage, storage_payload_json);
  o["fetchedAtMs"] = state.fetched_at_ms;
  return json::write(o);
}

uint64_t unix_millis_of(Clock& clock) {
  int64_t ms = clock.unix_millis();
  // A clock set before 1970 gives a negative count; cast directly, -1 would become
  // 18446744073709551615, so it is held at 0.
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

uint64_t unix_millis_now() { return unix_millis_of(system_clock()); }

}  // namespace vo::kestrova
