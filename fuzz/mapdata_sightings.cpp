// vornmaps-sightings.js: the sighting records of the script chunk.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/base/json.h"
#include "src/mapdata/labels_routes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto& item : vo::mapdata::collect_sightings(text)) (void)vo::json::write(item);
  return 0;
}
