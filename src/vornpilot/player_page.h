#pragma once
// The companion site's HTML pages read into records: the player page ("/me") into the
// character panel's fields, the live map page ("/map") into the player's marker. Pure
// functions of the page text: what the page does not show stays absent, nothing fails.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vo::vornpilot {

struct PageStat {
  std::string raw;
  std::optional<double> current;
  std::optional<double> max;
  bool operator==(const PageStat&) const = default;
};

struct PageQuest {
  std::string text;
  bool completed = false;
  bool operator==(const PageQuest&) const = default;
};

// The three figures of a species catalogue row.
struct SpeciesFigures {
  double weight_kg = 0;
  double bite_force = 0;
  double sprint_kmh = 0;
};
using SpeciesLookup = std::function<std::optional<SpeciesFigures>(std::string_view name)>;

// What the player page shows of the character panel.
struct PlayerPage {
  std::optional<std::string> dino_name;
  std::optional<bool> online;
  std::optional<std::string> growth;
  std::optional<double> growth_pct;
  std::optional<PageStat> health;
  std::optional<PageStat> hunger;
  std::optional<PageStat> thirst;
  std::vector<PageQuest> prime_quests;
  std::optional<double> weight_kg;
  std::optional<double> bite_force;
  std::optional<double> sprint_kmh;
};

// The player's marker on the live map page.
struct MapPage {
  bool map_disabled = false;
  std::optional<double> x;
  std::optional<double> y;
  std::optional<double> heading_deg;
  std::optional<std::vector<double>> view_box;  // four numbers: min x, min y, width, height
  std::optional<double> pct_x;
  std::optional<double> pct_y;
};

// `lookup` gives the species figures of the creature name (empty: none are filled).
PlayerPage parse_companion_player_page(std::string_view page, const SpeciesLookup& lookup = {});
MapPage parse_companion_map_svg(std::string_view page);
// The page belongs to a signed-in user: it holds "/api/player/logout" or "personaName".
bool page_is_logged_in(std::string_view page);

// The site's number form: an optional sign, then digits with an optional point and exponent
// or one of inf, infinity, nan (any case); nothing around it.
std::optional<double> read_page_number_exact(std::string_view text);
// Trimmed, every "," removed, then read as above.
std::optional<double> parse_page_number(std::string_view text);
PageStat parse_stat_text(std::string_view text);
// The pieces between runs of white space that read as numbers, in order.
std::vector<double> parse_view_box(std::string_view text);

}  // namespace vo::vornpilot
