// map-ai-spawn-zones.js: one JSON array assigned to a variable.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/base/json.h"
#include "src/mapdata/ai_zones.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto items = vo::mapdata::parse_ai_zones(text);
  // Text that does not parse ends the run without a fault; parsed items are each written as JSON,
  // and the results are discarded.
  if (items)
    for (auto& item : *items) (void)vo::json::write(item);
  return 0;
}
