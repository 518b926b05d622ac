#include "src/telemetry/feature_counters.h"

#include "src/base/log.h"

namespace vo::telemetry {

namespace {

constexpr const char* kTarget = "vaelmor_overlay_lib::telemetry::counters";

// Slots grouped by name length: no length has more than three names, so a lookup is at most
// three comparisons of equal-length texts.
constexpr size_t kMaxLen = 16;
constexpr size_t kPerLen = 3;
constexpr size_t kNone = kFeatureSlotCount;

struct LengthTable {
  std::array<std::array<size_t, kPerLen>, kMaxLen + 1> slots{};
};

constexpr LengthTable build_length_table() {
  LengthTable t{};
  for (auto& row : t.slots) row.fill(kNone);
  for (size_t i = 0; i < kFeatureSlotCount; ++i) {
    auto& row = t.slots[kFeatureSlotNames[i].size()];
    size_t k = 0;
    while (row[k] != kNone) ++k;  // a fourth name of one length would not compile (out of range)
    row[k] = i;
  }
  return t;
}

constexpr LengthTable kByLength = build_length_table();

}  // namespace

std::optional<size_t> feature_slot(std::string_view name) {
  if (name.size() > kMaxLen) return std::nullopt;
  for (size_t slot : kByLength.slots[name.size()]) {
    if (slot == kNone) break;
    if (kFeatureSlotNames[slot] == name) return slot;
  }
  return std::nullopt;
}

bool FeatureCounters::bump(std::string_view name) {
  auto slot = feature_slot(name);
  if (!slot) return false;
  counts_[*slot].fetch_add(1, std::memory_order_relaxed);
  return true;
}

uint32_t FeatureCounters::value(size_t slot) const {
  return slot < kFeatureSlotCount ? counts_[slot].load(std::memory_order_relaxed) : 0;
}

std::optional<uint32_t> FeatureCounters::value(std::string_view name) const {
  auto slot = feature_slot(name);
  if (!slot) return std::nullopt;
  return value(*slot);
}

void FeatureCounters::set_for_test(size_t slot, uint32_t v) {
  if (slot < kFeatureSlotCount) counts_[slot].store(v, std::memory_order_relaxed);
}

void bump_feature_counter(FeatureCounters& counters, std::string_view name) {
  if (!counters.bump(name)) VO_DEBUG(kTarget, "telemetry: unknown feature slot {}", name);
}

}  // namespace vo::telemetry
