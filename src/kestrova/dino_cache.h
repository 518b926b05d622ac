#pragma once
// The platform's last live character and last storage vault, kept by the platform client for
// the whole run (each behind its own lock, empty at start, never emptied, not even by a
// sign-out), and the cached platform state that `kestrova_dino_state` answers from them.
//
// Writers take only their own lock: the live-character application replaces the live value
// after each good poll, the storage refresh the storage value. Only the state read holds
// both, the live lock first.
#include <cstdint>
#include <optional>
#include <string>

#include "src/base/clock.h"
#include "src/base/guarded.h"
#include "src/kestrova/live_records.h"

namespace vo::kestrova {

struct DinoCache {
  Guarded<std::optional<LiveDinoPayload>> live;
  Guarded<std::optional<StoragePayload>> storage;
};

std::optional<LiveDinoPayload> cached_live(const DinoCache& cache);
void replace_cached_live(LiveDinoPayload live, DinoCache& cache);
std::optional<StoragePayload> cached_storage(const DinoCache& cache);
void replace_cached_storage(StoragePayload storage, DinoCache& cache);

// What `kestrova_dino_state` answers: copies of both values and the moment of the call.
struct PlatformDinoState {
  std::optional<LiveDinoPayload> live;
  std::optional<StoragePayload> storage;
  uint64_t fetched_at_ms = 0;  // milliseconds since 1970; 0 before it
};

// Both copies taken together, the live lock first and released last.
PlatformDinoState platform_dino_state(const DinoCache& cache, uint64_t now_ms);

// {"live":…,"storage":…,"fetchedAtMs":…}, members in this order, null for an empty value.
std::string encode_platform_dino_state(const PlatformDinoState& state);

// The wall time of `clock` in milliseconds since 1970-01-01 UTC; 0 when it reads earlier.
uint64_t unix_millis_of(Clock& clock);
// The same of the system clock.
uint64_t unix_millis_now();

}  // namespace vo::kestrova
