/*
 * Compares the species catalogue and its aliases with reference tables written as plain text, then
 * checks how free text is resolved to a record. species_key reduces a text to bare lower-case
 * letters, and lookup_species accepts a full name, an alias or a text that contains a catalogue
 * name. Catalogue order matters, because it settles ties between contained names of equal length.
 */
#include "src/dino/species.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace vo::dino {
namespace {

// The counts guard against additions and duplicates that the set comparison in the next test would
// not show by itself.
TEST(SpeciesCatalogue, HoldsEveryRecordAndAlias) {
  EXPECT_EQ(species_catalogue().size(), 22u);
  EXPECT_EQ(species_aliases().size(), 27u);
  // Every alias names a record of the catalogue.
  for (const SpeciesAlias& a : species_aliases()) EXPECT_TRUE(lookup_species(a.alias)) << a.alias;
}

// The game's figures as published, one record a line in catalogue order (the order decides
// ties): name, weight in kg, bite force, sprint speed in km/h. Then each alias and its record.
constexpr std::string_view kPublishedRecords = R"(
allosaurus 3700 175 39.8        austroraptor 350 40 48.1        beipiaosaurus 90 20 32.0
carnotaurus 1800 150 49.5       ceratosaurus 1950 150 40.3      deinosuchus 13500 500 18.0
diabloceratops 3900 275 34.2    dilophosaurus 977 85 47.5       dryosaurus 185 20 45.0
gallimimus 560 25 46.8          herrerasaurus 225 30 45.0       hypsilophodon 23 2 39.6
kentrosaurus 2200 30 39.6       maiasaura 5400 50 42.3          omniraptor 660 65 46.8
pachycephalosaurus 910 30 41.8  pteranodon 120 20 37.8          stegosaurus 9300 50 29.1
tenontosaurus 1830 35 40.7      triceratops 12500 810 22.0      troodon 79.8 15 45.0
tyrannosaurus 12274 700 29.0
)";
// Pairs of alias and record name, split at white space, so the column layout carries no meaning.
constexpr std::string_view kPublishedAliases = R"(
allo allosaurus       austro austroraptor     beipi beipiaosaurus   carno carnotaurus
cera ceratosaurus     deino deinosuchus       diablo diabloceratops dibble diabloceratops
dilo dilophosaurus    dryo dryosaurus         galli gallimimus      herrera herrerasaurus
hypsi hypsilophodon   kentro kentrosaurus     maia maiasaura        omni omniraptor
pachy pachycephalosaurus  ptera pteranodon    rex tyrannosaurus     stego stegosaurus
tenonto tenontosaurus tricera triceratops     trike triceratops     trex tyrannosaurus
tyrannosaurusrex tyrannosaurus  utah omniraptor  utahraptor omniraptor
)";

// Records are compared row by row since their order counts, and aliases as sets since theirs does
// not.
TEST(SpeciesCatalogue, RecordsAndAliasesAreThePublishedFigures) {
  std::istringstream records{std::string(kPublishedRecords)};
  auto catalogue = species_catalogue();
  size_t row = 0;
  std::string name;
  double weight = 0, bite = 0, sprint = 0;
  // Reads four fields a record and stops at the end of the text or at a field that does not parse.
  while (records >> name >> weight >> bite >> sprint) {
    // Must end the test before catalogue[row] is read past the end. The check after the loop
    // catches the opposite case, a catalogue with more rows than the table.
    ASSERT_LT(row, catalogue.size()) << name;
    EXPECT_EQ(catalogue[row].name, name) << "row " << row + 1;
    EXPECT_EQ(catalogue[row].weight_kg, weight) << name;
    EXPECT_EQ(catalogue[row].bite_force, bite) << name;
    EXPECT_EQ(catalogue[row].sprint_kmh, sprint) << name;
    ++row;
  }
  EXPECT_EQ(row, catalogue.size());

  std::istringstream aliases{std::string(kPublishedAliases)};
  std::set<std::pair<std::string, std::string>> expected, actual;
  std::string alias;
  while (aliases >> alias >> name) {
    expected.insert({alias, name});
    // Goes through the real lookup as well, so an alias must resolve and not merely be listed.
    auto found = lookup_species(alias);
    ASSERT_TRUE(found) << alias;
    EXPECT_EQ(found->name, name) << alias;
  }
  for (const auto& a : species_aliases()) actual.insert({std::string(a.alias), std::string(a.name)});
  EXPECT_EQ(actual, expected);
}

// Covers the ways a text can match and their precedence. "T-Rex" loses its hyphen and matches the
// alias trex. In "troodonallosaurus" the ten letters of allosaurus beat the seven of troodon.
TEST(SpeciesLookup, Table) {
  struct Case {
    const char* text;
    const char* found;  // catalogue name, or nullptr for nothing
  };
  const Case cases[] = {
      {"allosaurus", "allosaurus"},
      {"Allosaurus", "allosaurus"},
      {"/Game/Dinos/BP_Allosaurus.BP_Allosaurus_C", "allosaurus"},
      {"utahraptor", "omniraptor"},
      {"Utah", "omniraptor"},
      {"dibble", "diabloceratops"},
      {"T-Rex", "tyrannosaurus"},
      {"baryonyx", nullptr},
      {"stegosaurustriceratops", "stegosaurus"},  // equal lengths: catalogue order
      {"troodonallosaurus", "allosaurus"},        // longer first
      {"trexjunior", nullptr},                    // aliases take no part in the contained match
      {"BP_BP_Troodon_C_C", "troodon"},
      {"bp_troodon", "troodon"},                  // key bptroodon, contained name
      {"Ceratosaurus/", nullptr},
      {"\xc3\xb1", nullptr},                      // "ñ": an empty key
      {"", nullptr},
      {"BP_Carnotaurus.BP_Carnotaurus_C", "carnotaurus"},
  };
  for (const auto& c : cases) {
    auto got = lookup_species(c.text);
    if (!c.found) {
      // The streamed name is evaluated only when the check fails, and then got does hold a record.
      EXPECT_FALSE(got) << c.text << " found " << got->name;
    } else {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(got->name, c.found) << c.text;
    }
  }
  auto allo = lookup_species("allosaurus");
  EXPECT_EQ(allo->weight_kg, 3700);
  EXPECT_EQ(allo->bite_force, 175);
  EXPECT_EQ(allo->sprint_kmh, 39.8);
  // An alias yields the full record of the species it names.
  auto omni = lookup_species("utahraptor");
  EXPECT_EQ(omni->weight_kg, 660);
  EXPECT_EQ(omni->sprint_kmh, 46.8);
}

// The path, one leading "BP_" and the trailing "_C" are removed, then everything but letters. The
// second "BP_" sits inside the text, so its letters stay in the key.
TEST(SpeciesKey, DecorationsAndLetters) {
  EXPECT_EQ(species_key("/Game/BP_Carnotaurus.BP_Carnotaurus_C"), "carnotaurusbpcarnotaurus");
  EXPECT_EQ(species_key("Tyrannosaurus"), "tyrannosaurus");
  EXPECT_EQ(species_key("bp_X_c"), "bpxc");  // decorations match letter case exactly
}

}  // namespace
}  // namespace vo::dino
