/*
 * Pins the exact shape of the JSON documents the map data is written to, and the reading of cached
 * files. Layers filled with items go into build_poi_document, and site addresses with a date go
 * into build_sources_manifest; both give a JSON value that the tests inspect by key or as written
 * text. Text is compared where key order or number form matters, since these are lost once a value
 * is read by key.
 */
#include "src/mapdata/documents.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace vo::mapdata {
namespace {
namespace fs = std::filesystem;

// Three different hosts, so an address built from the wrong site shows up in the manifest test.
const MapSites kSites{"https://q.test", "https://m.test", "https://www.v.test"};

// Coordinates are floating point, so the 2 given here is written as 2.0, while the version stays a
// plain 4. Empty layers are still listed with an empty item list, except for animal.
TEST(PoiDocument, KeysInByteOrderVersionAnIntegerAnimalOnlyWithItems) {
  PoiLayers layers;
  layers.water.push_back(point_item("Lake", 1.5, 2));
  std::string text = json::write_pretty(build_poi_document(layers));
  EXPECT_TRUE(text.starts_with("{\n  \"_axis\": \"x = Lat (truc doc), y = Long (truc ngang)\",\n  \"layers\": {\n"
                               "    \"food\": {\n      \"items\": [],\n      \"kind\": \"zone\"\n    },"))
      << text;
  EXPECT_NE(text.find("\"version\": 4\n}"), std::string::npos);
  EXPECT_NE(text.find("\"label\": \"Lake\",\n          \"x\": 1.5,\n          \"y\": 2.0"), std::string::npos);
  EXPECT_EQ(text.find("animal"), std::string::npos);

  layers.animal.push_back(point_item("Deer", 0, 0));
  json::Value doc = build_poi_document(layers);
  // Keys are in byte order, so animal comes before food once it is there.
  EXPECT_EQ(doc["layers"].begin().key(), "animal");
  EXPECT_EQ(doc["layers"]["animal"]["kind"], "point");
  // The nine layers that are always written plus animal.
  EXPECT_EQ(doc["layers"].size(), 10u);
}

TEST(PoiDocument, LayerKinds) {
  json::Value doc = build_poi_document({});
  const std::pair<const char*, const char*> kinds[] = {
      {"food", "zone"},       {"landmark", "label"}, {"migration", "zone"}, {"mudwallow", "point"}, {"patrol", "zone"},
      {"region", "label"},    {"saltlick", "point"}, {"sanctuary", "zone"}, {"water", "point"},
  };
  // A key that is missing would read as null and fail the comparison, so this also checks that the
  // nine layers exist without any items.
  for (auto [layer, kind] : kinds) EXPECT_EQ(doc["layers"][layer]["kind"], kind) << layer;
}

TEST(PoiItems, FormsWithTheirKeysInOrder) {
  // The radius must keep all its digits, and the whole numbers -49000 and 51000 still come out
  // with ".0".
  EXPECT_EQ(json::write(circle_item("C", 111.20000000000002, -49000, 51000)),
            R"({"label":"C","radius_m":111.20000000000002,"shape":"circle","x":-49000.0,"y":51000.0})");
  EXPECT_EQ(json::write(polygon_item("P", {{1, 2}, {3, 4}})), R"({"label":"P","points":[[1.0,2.0],[3.0,4.0]],"shape":"polygon"})");
  // JSON has no NaN, so it is written as null. A point item carries no "shape" key, unlike the
  // circle and the polygon.
  EXPECT_EQ(json::write(point_item("", std::nan(""), 1)), R"({"label":"","x":null,"y":1.0})");
}

TEST(SourcesManifest, Shape) {
  json::Value m = build_sources_manifest(kSites, "2026-01-02");
  std::string text = json::write_pretty(m);
  // The closing quote is part of the search, so "basemap" does not match the start of
  // "basemap_alt".
  EXPECT_LT(text.find("\"basemap\""), text.find("\"basemap_alt\""));
  EXPECT_EQ(m["basemap"]["tiers"].dump(), "[1,3]");
  // {tier} stays in the address as written; the numbers for it are in `tiers` beside it.
  EXPECT_EQ(m["basemap"]["url"], "https://q.test/game/map/map/Gateway_v0.21.7/base/{tier}.webp");
  EXPECT_EQ(m["basemap_alt"]["vornmaps"]["urls"],
            json::Value::parse(R"(["https://www.v.test/map/map-light.png","https://www.v.test/map/map-dark.png",)"
                               R"("https://www.v.test/layers/water.png"])"));
  EXPECT_EQ(m["fetched"], "2026-01-02");
  EXPECT_EQ(m["map_version"], "Gateway_v0.21.7");
  EXPECT_TRUE(m["note"].get<std::string>().ends_with("Personal-use local copy."));
  // The order of the sources is fixed, as the checks go by index. A layer may have more than one
  // source: migration is in the first and the third.
  const json::Value& s = m["poi_sources"];
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0]["layers"].dump(), R"(["saltlick","mudwallow","sanctuary","migration"])");
  EXPECT_EQ(s[0]["url"], "https://m.test/map-data.js");
  EXPECT_EQ(s[1]["layers"].dump(), R"(["food"])");
  EXPECT_EQ(s[1]["url"], "https://m.test/map-ai-spawn-zones.js");
  // Built on the first source's credit, so a change to that text carries over to this one.
  EXPECT_EQ(s[1]["credit"], s[0]["credit"].get<std::string>() + " (datamined AI spawn zones)");
  EXPECT_EQ(s[2]["layers"].dump(), R"(["water","region","landmark","migration"])");
  EXPECT_EQ(s[2]["url"], "https://q.test/game/map/map/Gateway_v0.21.7/data_1.txt");
  EXPECT_EQ(s[3]["layers"].dump(), R"(["animal"])");
  EXPECT_EQ(s[3]["url"], "https://www.v.test/ (map bundle)");
  EXPECT_TRUE(s[3]["credit"].get<std::string>().ends_with(", community-collected AI spawn sightings"));
}

// An empty file is a valid, empty text and not a failure; the other errors carry the system's own
// words.
TEST(ReadCacheFile, TextOrTheSystemsMessage) {
  test::TempDir dir;
  test::write_file(dir / "ok.txt", "h\xc3\xa9llo");
  // The byte e9 announces two more bytes, but a plain "l" follows, so this is not UTF-8; in ok.txt
  // the pair c3 a9 is one complete character.
  test::write_file(dir / "bad.txt", "h\xe9llo");
  test::write_file(dir / "empty.txt", "");
  fs::create_directory(dir / "folder");
  EXPECT_EQ(read_cache_file(dir.path(), "ok.txt").value(), "h\xc3\xa9llo");
  EXPECT_EQ(read_cache_file(dir.path(), "empty.txt").value(), "");
  EXPECT_EQ(read_cache_file(dir.path(), "bad.txt").error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(read_cache_file(dir.path(), "missing.txt").error(), "No such file or directory");
  // Linux lets a folder be opened for reading and fails at the read, so errors from both steps
  // have to be reported.
  EXPECT_EQ(read_cache_file(dir.path(), "folder").error(), "Is a directory");
}

}  // namespace
}  // namespace vo::mapdata
