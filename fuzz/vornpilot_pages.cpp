// The companion site's page readers on any text: parsing never fails but for a page too
// large to read, and what they report keeps its own rules (percentages only beside a
// four-number view box of non-zero size). Each input is parsed once, as both readers
// take it, within the bounds the program reads the site's pages with.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/vornpilot/player_page.h"
#include "src/vornpilot/selector.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vo::vornpilot;
  namespace dino = vo::dino;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  (void)page_is_logged_in(text);
  (void)parse_view_box(text);
  (void)parse_stat_text(text);
  const bool disabled = map_is_disabled(text);
  auto doc = parse_companion_page(text);
  if (!doc) {
    check(doc.error() == kPageTooLarge);
    return 0;
  }

  dino::DinoPanel page = read_player_page(**doc, [](std::string_view name) -> std::optional<SpeciesFigures> {
    check(!name.empty());
    return std::nullopt;
  });
  check(!page.dino_name || !page.dino_name->empty());
  check(!page.growth_pct || page.growth);

  if (disabled) return 0;
  dino::PanelMap map = read_map_page(**doc);
  check(!map.map_disabled);
  if (map.pct_x || map.pct_y) check(map.x && map.y && map.view_box && map.pct_x && map.pct_y);
  return 0;
}
