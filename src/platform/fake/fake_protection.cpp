/*
 * Builds a KeyedProtection over a single in-memory key source that is new for each call.
 */
#include "src/platform/fake/fake_protection.h"

namespace vo::platform {

std::unique_ptr<DataProtection> make_fake_protection() {
  std::vector<std::unique_ptr<KeySource>> sources;
  sources.push_back(std::make_unique<MemoryKeySource>());
  return std::make_unique<KeyedProtection>(std::move(sources));
}

}  // namespace vo::platform
