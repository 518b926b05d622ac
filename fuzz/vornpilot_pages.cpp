// The companion site's page readers on any text: parsing never fails, and what they report
// keeps its own rules (percentages only beside a four-number view box of non-zero size).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/vornpilot/player_page.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vo::vornpilot;
  namespace dino = vo::dino;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  dino::DinoPanel page = parse_companion_player_page(text, [](std::string_view name) -> std::optional<SpeciesFigures> {
    check(!name.empty());
    return std::nullopt;
  });
  check(!page.dino_name || !page.dino_name->empty());
  check(!page.growth_pct || page.growth);

  dino::PanelMap map = parse_companion_map_svg(text);
  if (map.map_disabled) check(!map.x && !map.y && !map.view_box);
  if (map.pct_x || map.pct_y) check(map.x && map.y && map.view_box && map.pct_x && map.pct_y);
  (void)page_is_logged_in(text);
  (void)parse_view_box(text);
  (void)parse_stat_text(text);
  return 0;
}
