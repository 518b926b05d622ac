#include "src/dino/species.h"

#include <gtest/gtest.h>

namespace vo::dino {
namespace {

TEST(SpeciesCatalogue, HoldsEveryRecordAndAlias) {
  EXPECT_EQ(species_catalogue().size(), 22u);
  EXPECT_EQ(species_aliases().size(), 27u);
  // Every alias names a record of the catalogue.
  for (const SpeciesAlias& a : species_aliases()) EXPECT_TRUE(lookup_species(a.alias)) << a.alias;
}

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
  auto omni = lookup_species("utahraptor");
  EXPECT_EQ(omni->weight_kg, 660);
  EXPECT_EQ(omni->sprint_kmh, 46.8);
}

TEST(SpeciesKey, DecorationsAndLetters) {
  EXPECT_EQ(species_key("/Game/BP_Carnotaurus.BP_Carnotaurus_C"), "carnotaurusbpcarnotaurus");
  EXPECT_EQ(species_key("Tyrannosaurus"), "tyrannosaurus");
  EXPECT_EQ(species_key("bp_X_c"), "bpxc");  // decorations match letter case exactly
}

}  // namespace
}  // namespace vo::dino
