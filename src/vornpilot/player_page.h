#pragma once
// The companion site's HTML pages read into records: the player page ("/me") into the
// character panel, the live map page ("/map") into the player's marker. Pure
// functions of the page text: what the page does not show stays absent. Only a page whose
// tree would outgrow the parser's memory budget cannot be read at all.
#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/dino/panel.h"

namespace vo::vornpilot {

class HtmlDocument;

// The three figures of a species catalogue row: weight in kg, bite force, sprint in km/h.
using SpeciesFigures = std::array<double, 3>;
using SpeciesLookup = std::function<std::optional<SpeciesFigures>(std::string_view name)>;

// How deep a companion page's markup is read. The site's pages nest a few dozen levels; the
// parser's work grows with the square of the nesting, so a page that goes deeper is read as
// if it ended at its first start tag past this depth (see within_nesting).
inline constexpr size_t kMaxPageNesting = 256;
// The failure of a page whose tree would outgrow the parse budget (see parse_budget).
inline constexpr std::string_view kPageTooLarge = "page too large to read";

// A companion page parsed once within those bounds, for the readers below.
std::expected<std::unique_ptr<HtmlDocument>, std::string> parse_companion_page(std::string_view page);
// What the player page shows of the character panel (`stamina`, `nutrition`, `server` and
// `female` stay absent; quests have no Vietnamese text yet).
// `lookup` gives the species figures of the creature name (empty: none are filled).
dino::DinoPanel read_player_page(const HtmlDocument& page, const SpeciesLookup& lookup = {});
// The player's marker on a live map page that does not say the map is disabled.
dino::PanelMap read_map_page(const HtmlDocument& page);
// The page says "map is disabled" (any ASCII case).
bool map_is_disabled(std::string_view page);

// Parse and read in one: the panel, or kPageTooLarge.
std::expected<dino::DinoPanel, std::string> parse_companion_player_page(std::string_view page,
                                                                        const SpeciesLookup& lookup = {});
// The marker (only `mapDisabled` for a disabled map, which is not parsed), or kPageTooLarge.
std::expected<dino::PanelMap, std::string> parse_companion_map_svg(std::string_view page);
// The page belongs to a signed-in user: it holds "/api/player/logout" or "personaName".
bool page_is_logged_in(std::string_view page);

// The site's number form: an optional sign, then digits with an optional point and exponent
// or one of inf, infinity, nan (any case); nothing around it.
std::optional<double> read_page_number_exact(std::string_view text);
// Trimmed, every "," removed, then read as above.
std::optional<double> parse_page_number(std::string_view text);
dino::DinoStat parse_stat_text(std::string_view text);
// The pieces between runs of white space that read as numbers, in order.
std::vector<double> parse_view_box(std::string_view text);

}  // namespace vo::vornpilot
