/*
 * Turns free species text into a record of a fixed table. `species_key` cuts the text down to a
 * bare key, and `lookup_species` tries that key in three passes: a whole catalogue name, a whole
 * alias, then a catalogue name anywhere inside the key. The third pass walks a copy sorted by name
 * length, built on first use; the tables themselves are constants.
 */
#include "src/dino/species.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/name_key.h"

namespace vo::dino {
namespace {

// The array size must match the rows: a missing row would leave a record with an empty name, which
// the substring pass finds in any key that nothing else matched.
constexpr std::array<SpeciesRecord, 22> kCatalogue = {{
    {"allosaurus", 3700, 175, 39.8},
    {"austroraptor", 350, 40, 48.1},
    {"beipiaosaurus", 90, 20, 32.0},
    {"carnotaurus", 1800, 150, 49.5},
    {"ceratosaurus", 1950, 150, 40.3},
    {"deinosuchus", 13500, 500, 18.0},
    {"diabloceratops", 3900, 275, 34.2},
    {"dilophosaurus", 977, 85, 47.5},
    {"dryosaurus", 185, 20, 45.0},
    {"gallimimus", 560, 25, 46.8},
    {"herrerasaurus", 225, 30, 45.0},
    {"hypsilophodon", 23, 2, 39.6},
    {"kentrosaurus", 2200, 30, 39.6},
    {"maiasaura", 5400, 50, 42.3},
    {"omniraptor", 660, 65, 46.8},
    {"pachycephalosaurus", 910, 30, 41.8},
    {"pteranodon", 120, 20, 37.8},
    {"stegosaurus", 9300, 50, 29.1},
    {"tenontosaurus", 1830, 35, 40.7},
    {"triceratops", 12500, 810, 22.0},
    {"troodon", 79.8, 15, 45.0},
    {"tyrannosaurus", 12274, 700, 29.0},
}};

constexpr std::array<SpeciesAlias, 27> kAliases = {{
    {"allo", "allosaurus"},       {"austro", "austroraptor"},    {"beipi", "beipiaosaurus"},
    {"carno", "carnotaurus"},     {"cera", "ceratosaurus"},      {"deino", "deinosuchus"},
    {"diablo", "diabloceratops"}, {"dibble", "diabloceratops"},  {"dilo", "dilophosaurus"},
    {"dryo", "dryosaurus"},       {"galli", "gallimimus"},       {"herrera", "herrerasaurus"},
    {"hypsi", "hypsilophodon"},   {"kentro", "kentrosaurus"},    {"maia", "maiasaura"},
    {"omni", "omniraptor"},       {"pachy", "pachycephalosaurus"}, {"ptera", "pteranodon"},
    {"rex", "tyrannosaurus"},     {"stego", "stegosaurus"},      {"tenonto", "tenontosaurus"},
    {"tricera", "triceratops"},   {"trike", "triceratops"},      {"trex", "tyrannosaurus"},
    {"tyrannosaurusrex", "tyrannosaurus"}, {"utah", "omniraptor"}, {"utahraptor", "omniraptor"},
}};

std::optional<SpeciesRecord> by_name(std::string_view name) {
  for (const SpeciesRecord& r : kCatalogue)
    if (r.name == name) return r;
  return std::nullopt;
}

// The catalogue by name length, longest first, equal lengths in catalogue order.
const std::vector<SpeciesRecord>& longest_first() {
  static const std::vector<SpeciesRecord> sorted = [] {
    std::vector<SpeciesRecord> v(kCatalogue.begin(), kCatalogue.end());
    // The sort is stable so that the table settles ties: `allosaurus` and `pteranodon` both have
    // ten letters, and a key holding both gives `allosaurus`.
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.name.size() > b.name.size(); });
    return v;
  }();
  return sorted;
}

}  // namespace

std::span<const SpeciesRecord> species_catalogue() { return kCatalogue; }
std::span<const SpeciesAlias> species_aliases() { return kAliases; }

std::string species_key(std::string_view text) {
  if (auto slash = text.rfind('/'); slash != std::string_view::npos) text.remove_prefix(slash + 1);
  while (text.ends_with("_C")) text.remove_suffix(2);
  while (text.starts_with("BP_")) text.remove_prefix(3);
  // Normalising comes last because it drops the underscores and letter case the two loops above
  // look for: "/Game/BP_Carno_C" becomes "BP_Carno_C", "BP_Carno", "Carno" and then "carno".
  std::string key;
  core::normalize_name_key(text, key);
  return key;
}

std::optional<SpeciesRecord> lookup_species(std::string_view text) {
  std::string key = species_key(text);
  if (key.empty()) return std::nullopt;
  if (auto exact = by_name(key)) return exact;
  // An alias counts only as the whole key: "trex" gives `tyrannosaurus`, but "babytrex" goes on to
  // the next pass and finds no name there.
  for (const SpeciesAlias& a : kAliases)
    if (a.alias == key) return by_name(a.name);
  for (const SpeciesRecord& r : longest_first())
    if (key.find(r.name) != std::string::npos) return r;
  return std::nullopt;
}

}  // namespace vo::dino
