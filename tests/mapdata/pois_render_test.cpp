/*
 * Checks how points of interest become drawable shapes, first through the commands and then on the
 * parser alone. The command tests write pois_gateway.json into the local folder of a CommandWorld,
 * call get_pois_render and read the JSON answer, so the file on disk and the selected map source
 * steer the result. Their expected positions come mostly from world_to_pixel on the same
 * calibration, which checks the wiring rather than the arithmetic. The shape tests pass single
 * items to parse_poi_shape and compare them with pixels worked out in advance, which covers the
 * arithmetic and the fallback rules.
 */
#include "src/mapdata/pois_render.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/calibration.h"
#include "core/coords.h"
#include "src/mapdata/render_shapes.h"
#include "tests/commands/commands_support.h"

namespace vo::test {
namespace {

namespace fs = std::filesystem;

// The layers are written out of alphabetical order and mix good items with irregular ones: a
// numeric label, an x that is text, a corner that is no pair, a zero radius, a layer without kind,
// and one whose kind and items both have the wrong type.
const char* kPois = R"({"version":4,"layers":{
  "water":{"kind":"point","items":[{"label":"Lake","x":0,"y":0},{"label":5,"x":1000.5,"y":-2000},{"x":"no"}]},
  "region":{"kind":"zone","items":[{"label":"R","shape":"polygon","points":[[0,0],[100000,0],[100000,100000],"bad"]}]},
  "sanctuary":{"items":[{"x":0,"y":0,"shape":"circle","radius_m":500},{"x":0,"y":0,"shape":"circle","radius_m":0}]},
  "odd":{"kind":7,"items":{"not":"an array"}}
}})";

TEST(PoisRenderTest, LayersInKeyOrderWithPlacedItems) {
  CommandWorld w;
  write_file(w.local() / "pois_gateway.json", kPois);
  json::Value layers = answer_json(w.call("get_pois_render"));
  ASSERT_EQ(layers.size(), 4u);
  // The answer is sorted by key, not in document order. A kind that is no text (7 here) or is
  // absent, as in sanctuary, falls back to point, and items that are no array give an empty array
  // while the layer itself stays.
  EXPECT_EQ(layers[0]["key"], "odd");
  EXPECT_EQ(layers[0]["kind"], "point");
  EXPECT_EQ(layers[0]["items"], json::Value::array());
  EXPECT_EQ(layers[1]["key"], "region");
  EXPECT_EQ(layers[2]["key"], "sanctuary");
  EXPECT_EQ(layers[2]["kind"], "point");
  EXPECT_EQ(layers[3]["key"], "water");

  const core::RawCalibration& cal = core::calibration_for_source(core::MapSource::Quarlen);
  const json::Value& lake = layers[3]["items"][0];
  core::PixelPoint origin = core::world_to_pixel(cal, 0, 0);
  EXPECT_EQ(lake["label"], "Lake");
  EXPECT_DOUBLE_EQ(lake["px"].get<double>(), origin.px);
  EXPECT_DOUBLE_EQ(lake["py"].get<double>(), origin.py);
  EXPECT_EQ(layers[3]["items"].size(), 2u);          // the item without numbers is left out
  EXPECT_EQ(layers[3]["items"][1]["label"], "");     // a label that is no text
  // A plain point leaves these members out altogether, so a reader has to test for their presence
  // instead of expecting zero or null.
  EXPECT_FALSE(lake.contains("radiusPx"));
  EXPECT_FALSE(lake.contains("labelPx"));

  // The zone: a polygon of three good corners, its mean as point and label position.
  const json::Value& zone = layers[1]["items"][0];
  ASSERT_EQ(zone["pointsPx"].size(), 3u);
  EXPECT_DOUBLE_EQ(zone["xCm"].get<double>(), 200000.0 / 3);
  // The projection is linear, so averaging the projected corners must give the same pixel as
  // projecting the averaged corner. The two ways round differently, hence a tolerance instead of
  // an exact comparison.
  double mean_px = (zone["pointsPx"][0][0].get<double>() + zone["pointsPx"][1][0].get<double>() +
                    zone["pointsPx"][2][0].get<double>()) / 3;
  EXPECT_NEAR(zone["labelPx"].get<double>(), mean_px, 1e-9);

  // Circles: radius in pixels only when positive.
  EXPECT_DOUBLE_EQ(layers[2]["items"][0]["radiusPx"].get<double>(), 500.0 * 100 / 1000 / (607 + 505) * 7800);
  EXPECT_FALSE(layers[2]["items"][1].contains("radiusPx"));
}

TEST(PoisRenderTest, CachedUntilTheFileOrSourceChanges) {
  CommandWorld w;
  fs::path file = w.local() / "pois_gateway.json";
  write_file(file, R"({"layers":{"a":{"items":[{"x":0,"y":0}]}}})");
  std::string first = w.call("get_pois_render").text;
  // Same length and time: the cache answers without reading the new content.
  auto stamp = fs::last_write_time(file);
  write_file(file, R"({"layers":{"b":{"items":[{"x":0,"y":0}]}}})");
  // Writing the file moved its time, so the old stamp must be put back; otherwise the cache would
  // have a reason to read layer b and the comparison with the first answer would fail.
  fs::last_write_time(file, stamp);
  EXPECT_EQ(w.call("get_pois_render").text, first);
  // A new time is read again.
  fs::last_write_time(file, stamp + std::chrono::seconds(5));
  std::string second = w.call("get_pois_render").text;
  EXPECT_NE(second.find(R"("key":"b")"), std::string::npos) << second;
  // A new source: read again and projected on its calibration.
  use_source(w, "vornmaps_light");
  // The file has not been touched since the second answer, so the source alone must make the
  // cached text stale. A cache that watched only the file would return pixels of the previous
  // calibration.
  json::Value v = answer_json(w.call("get_pois_render"));
  core::PixelPoint p = core::world_to_pixel(core::calibration_for_source(core::MapSource::VornmapsLight), 0, 0);
  EXPECT_DOUBLE_EQ(v[0]["items"][0]["px"].get<double>(), p.px);
}

TEST(PoisRenderTest, MissingFileAndDocumentsWithoutLayers) {
  CommandWorld w;
  Answer a = w.call("get_pois_render");
  EXPECT_FALSE(a.ok);
  EXPECT_FALSE(a.text.empty());
  EXPECT_FALSE(w.call("get_pois").ok);
  write_file(w.local() / "pois_gateway.json", R"({"version":4})");
  // Valid JSON without layers is an empty result and not an error, while get_pois hands the same
  // document through as it was written. Text that does not parse makes both commands fail.
  EXPECT_EQ(w.call("get_pois_render").text, "[]");
  EXPECT_EQ(w.call("get_pois").text, R"({"version":4})");
  write_file(w.local() / "pois_gateway.json", "{broken");
  EXPECT_FALSE(w.call("get_pois").ok);
  EXPECT_FALSE(w.call("get_pois_render").ok);
}


// The pixel rules of the render shapes, one case per rule, on both calibrations.
struct ShapeCase {
  const char* what;
  const char* kind;
  bool quarlen;       // else a calibration 1234 wide in world units and 2500 pixels
  // Has to be valid JSON even in the rows that expect no shape, because the loop dereferences the
  // parse result directly.
  const char* item;
  const char* shape;  // the expected shape as JSON text with every member, or "" for none
};

// The origin lands in the middle, at 1250, and 61700 cm are 61.7 units, a twentieth of the 1234,
// so 125 pixels. The axes cross over: world x moves py and world y moves px, which is why
// [61700,0] becomes [1250,1375].
const core::RawCalibration& wide_calibration() {
  static const core::RawCalibration cal{"test", -617, 617, -617, 617, 2500, 2500, 0};
  return cal;
}

TEST(PoiShapeTest, PixelRulesOfEachItemForm) {
  // Three usable pairs are the least that make a polygon. With fewer, the item falls back to a
  // point at its own x and y, or to nothing if it has none. The mean of a corner triple such as 0,
  // 61700, 0 is 20566.67, which projects to 1250 + 125 / 3 = 1291.67. In the quarlen row y gives
  // px: (52.099673 + 505) / 1112 * 7800 = 3907.71.
  const ShapeCase cases[] = {
      {"a world point projects on quarlen", "point", true, R"({"label":"P","x":-231654.353,"y":52099.673})",
       R"({"label":"P","px":3907.71,"py":2629.10,"xCm":-231654.353,"yCm":52099.673})"},
      {"a circle's radius uses the horizontal scale", "point", false,
       R"({"x":0,"y":0,"shape":"circle","radius_m":600})",
       R"({"label":"","px":1250,"py":1250,"xCm":0,"yCm":0,"radiusPx":121.56})"},
      {"a circle of radius 0 is still a point", "point", false, R"({"x":0,"y":0,"shape":"circle","radius_m":0})",
       R"({"label":"","px":1250,"py":1250,"xCm":0,"yCm":0})"},
      {"a negative radius is still a point", "point", false, R"({"x":0,"y":0,"shape":"circle","radius_m":-3})",
       R"({"label":"","px":1250,"py":1250,"xCm":0,"yCm":0})"},
      {"two usable pairs without x and y give nothing", "zone", false,
       R"({"shape":"polygon","points":[[0,0],[1000,0],"x"]})", ""},
      {"two usable pairs with x and y give a point", "zone", false,
       R"({"shape":"polygon","x":0,"y":0,"points":[[0,0],[1000,0]]})",
       R"({"label":"","px":1250,"py":1250,"xCm":0,"yCm":0,"labelPx":1250,"labelPy":1250})"},
      {"a zone polygon without x and y is placed at its mean", "zone", false,
       R"({"label":"M","shape":"polygon","points":[[0,0],[61700,0],[0,61700]]})",
       R"({"label":"M","px":1291.67,"py":1291.67,"xCm":20566.67,"yCm":20566.67,)"
       R"("pointsPx":[[1250,1250],[1250,1375],[1375,1250]],"labelPx":1291.67,"labelPy":1291.67})"},
      {"an AI zone keeps x and y as anchor, its label at the vertex mean", "zone", false,
       R"({"shape":"polygon","x":61700,"y":61700,"points":[[0,0],[0,61700],[61700,0]]})",
       R"({"label":"","px":1375,"py":1375,"xCm":61700,"yCm":61700,)"
       R"("pointsPx":[[1250,1250],[1375,1250],[1250,1375]],"labelPx":1291.67,"labelPy":1291.67})"},
      {"a polygon of a point layer has no label position", "point", false,
       R"({"shape":"polygon","points":[[0,0],[61700,0],[0,61700]]})",
       R"({"label":"","px":1291.67,"py":1291.67,"xCm":20566.67,"yCm":20566.67,)"
       R"("pointsPx":[[1250,1250],[1250,1375],[1375,1250]]})"},
      {"points that are objects are no pairs", "zone", false,
       R"({"shape":"polygon","points":[{"x":0,"y":0},{"x":1,"y":1},{"x":2,"y":0}]})", ""},
      {"a text is no item", "point", false, R"("text")", ""},
      {"a text x is no number", "point", false, R"({"x":"1","y":2})", ""},
  };
  for (const ShapeCase& c : cases) {
    const core::RawCalibration& cal =
        c.quarlen ? core::calibration_for_source(core::MapSource::Quarlen) : wide_calibration();
    auto shape = mapdata::parse_poi_shape(*json::parse(c.item), c.kind, cal);
    if (!*c.shape) {
      EXPECT_FALSE(shape.has_value()) << c.what;
      continue;
    }
    ASSERT_TRUE(shape.has_value()) << c.what;
    // Ordered keeps the members as they are written; without that the comparison of key lists
    // below could not notice a changed order.
    json::Ordered want = json::Ordered::parse(c.shape);
    std::vector<std::string> want_keys, got_keys;
    for (auto& [k, v] : want.items()) want_keys.push_back(k);
    for (auto& [k, v] : shape->items()) got_keys.push_back(k);
    EXPECT_EQ(got_keys, want_keys) << c.what;  // members in record order
    for (auto& [k, v] : want.items()) {
      const json::Ordered& got = (*shape)[k];
      if (v.is_string()) {
        EXPECT_EQ(got, v) << c.what << " " << k;
      } else if (v.is_number()) {
        // The expected numbers are rounded to two decimals, so they may be off by up to half a
        // hundredth.
        EXPECT_NEAR(got.get<double>(), v.get<double>(), 0.005) << c.what << " " << k;
      } else {
        // What remains is pointsPx, an array of pairs. The sizes are asserted first because the
        // loop uses the same index on both arrays.
        ASSERT_EQ(got.size(), v.size()) << c.what << " " << k;
        for (size_t i = 0; i < v.size(); ++i)
          for (size_t j = 0; j < 2; ++j)
            EXPECT_NEAR(got[i][j].get<double>(), v[i][j].get<double>(), 0.005) << c.what << " " << k;
      }
    }
  }
}

TEST(PoiShapeTest, APointsArrayGivesOnlyItsUsablePairs) {
  // A pair needs an array whose first two entries are numbers. [3] is too short, true does not
  // count as 1, and the extra 7 in [4.5,-6,7] is ignored, so three pairs remain in their original
  // order.
  auto pairs = mapdata::read_polygon_pairs(*json::parse(R"([[1,2],[3],"x",[4.5,-6,7],{"0":1},[true,1],[8,9]])"));
  EXPECT_EQ(pairs, (std::vector<std::pair<double, double>>{{1, 2}, {4.5, -6}, {8, 9}}));
  EXPECT_TRUE(mapdata::read_polygon_pairs(*json::parse(R"({"a":[1,2]})")).empty());
}

}  // namespace
}  // namespace vo::test
