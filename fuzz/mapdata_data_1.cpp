// data_1.txt: the text labels of the three kinds and the migration block.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "src/base/json.h"
#include "src/mapdata/labels_routes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char* kind : {"water", "area", "land"}) (void)vo::mapdata::collect_text_labels(text, kind);
  auto entries = vo::mapdata::collect_migration_entries(text);
  auto merged = vo::mapdata::merge_migration_zones(entries, entries);
  for (auto& item : merged) (void)vo::json::write(item);
  return 0;
}
