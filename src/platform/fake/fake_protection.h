#pragma once
// Data protection for tests: the real blob format under a key held in memory, so two
// instances with different keys behave like two user accounts.
#include <mutex>

#include "src/platform/protect.h"

namespace vo::platform {

// A key place in memory; `fail_load`/`fail_store` script a broken store.
class MemoryKeySource : public KeySource {
 public:
  std::optional<DataKey> key;
  bool fail_load = false;
  bool fail_store = false;
  int loads = 0;

  std::string name() const override { return "memory"; }
  std::expected<std::optional<DataKey>, std::string> load() override {
    ++loads;
    if (fail_load) return std::unexpected("memory key place unreadable");
    return key;
  }
  std::expected<void, std::string> store(const DataKey& k) override {
    if (fail_store) return std::unexpected("memory key place read-only");
    key = k;
    return {};
  }
};

// A ready DataProtection with a fresh random key of its own.
std::unique_ptr<DataProtection> make_fake_protection();

}  // namespace vo::platform
