#pragma once
// The companion site's HTML pages read into records: the player page ("/me") into the
// character panel, the live map page ("/map") into the player's marker. Pure
// functions of the page text: what the page does not show stays absent, nothing fails.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/dino/panel.h"

namespace vo::vornpilot {

// The three figures of a species catalogue row: weight in kg, bite force, sprint in km/h.
using SpeciesFigures = std::array<double, 3>;
using SpeciesLookup = std::function<std::optional<SpeciesFigures>(std::string_view name)>;

// What the player page shows of the character panel (`stamina`, `nutrition`, `server` and
// `female` stay absent; quests have no Vietnamese text yet).
// `lookup` gives the species figures of the creature name (empty: none are filled).
dino::DinoPanel parse_companion_player_page(std::string_view page, const SpeciesLookup& lookup = {});
// The player's marker on the live map page.
dino::PanelMap parse_companion_map_svg(std::string_view page);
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
