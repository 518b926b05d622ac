// The vornmaps home page and its script chunks: the chunk names a page gives and the
// sighting records a chunk counts, as the sightings scrape reads them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/mapdata/fetch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& path : vo::mapdata::chunk_paths(text)) {
    if (!path.starts_with("_nuxt/") || !path.ends_with(".js")) __builtin_trap();
  }
  if (vo::mapdata::count_sightings(text) > vo::mapdata::kSightingThreshold) __builtin_trap();
  (void)vo::mapdata::png_size(text);
  return 0;
}
