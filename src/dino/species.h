#pragma once
// The species catalogue: weight, bite force and sprint speed of the game's 22 creature
// species, which neither the platform nor the companion service sends. `lookup_species`
// takes whatever species text a source gives, a plain name or the game's class path.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vo::dino {

struct SpeciesRecord {
  std::string_view name;  // lower-case ASCII, the matching key
  double weight_kg;
  double bite_force;
  double sprint_kmh;
};

struct SpeciesAlias {
  std::string_view alias;
  std::string_view name;
};

std::span<const SpeciesRecord> species_catalogue();
std::span<const SpeciesAlias> species_aliases();

// The matching key of a species text: the part after the last "/", less every trailing
// "_C" and every leading "BP_" (letter case exact), reduced to its ASCII letters and digits
// in lower case.
std::string species_key(std::string_view text);

// The record whose name is the key, else the one an alias names, else the longest name
// found inside the key (equal lengths in catalogue order); none for an empty key.
std::optional<SpeciesRecord> lookup_species(std::string_view text);

}  // namespace vo::dino
