/*
 * Checks the map calibrations that turn world positions in centimetres into image pixels and back.
 * Two built-in documents serve three map sources, and one shared table of anchors drives both the
 * forward projection and the round trip through pixels. Other tests cover the image bounds check,
 * the source identifiers, the self-test that ships with each document, and the reader that parses
 * a calibration from JSON text.
 */
#include "core/calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vo::core {
namespace {

// The expected pixels are written to two decimals, so rounding alone can put them 0.005 off; a
// tolerance below that could fail a correct projection.
constexpr double kPx = 0.01;

// The axes swap: pixel x follows world y and pixel y follows world x. Bounds count in units of
// 1000 cm, so the first anchor on the default image gives px = (52.099673 + 505) / 1112 * 7800 =
// 3907.71 and py = (-231.654353 + 607) / 1116 * 7817 = 2629.10.
struct Anchor {
  double x_cm, y_cm;
  double default_px, default_py;
  double vornmaps_px, vornmaps_py;
};

// Reference projections of landmarks on both imagery families.
const std::vector<Anchor> kAnchors = {
    {-231654.353, 52099.673, 3907.71, 2629.10, 1240.07, 782.71},
    {-159923.370, 293325.380, 5599.76, 3131.54, 1728.78, 928.03},
    {41151.966, -88576.924, 2920.95, 4539.97, 955.07, 1335.40},
    {-51899.767, 158669.822, 4655.24, 3888.19, 1455.98, 1146.88},
    {404868.089, 436554.633, 6604.43, 7087.61, 2018.95, 2072.26},
    {0.0, 0.0, 3542.27, 4251.72, 1134.52, 1252.03},
    {608519.832, -178543.339, 2289.89, 8514.08, 772.81, 2484.85},
};

TEST(Calibration, BuiltInDocumentsHoldTheirValues) {
  const auto& d = default_calibration();
  EXPECT_EQ(d.map, "Gateway_v0.21.7");
  EXPECT_EQ(d.min_X, -607);
  EXPECT_EQ(d.max_X, 509);
  EXPECT_EQ(d.min_Y, -505);
  EXPECT_EQ(d.max_Y, 607);
  EXPECT_EQ(d.image_width_px, 7800u);
  EXPECT_EQ(d.image_height_px, 7817u);
  EXPECT_EQ(d.north_offset_deg, 0.0);

  const auto& v = calibration_for_source(MapSource::VornmapsDark);
  EXPECT_EQ(v.map, "Gateway_vornmaps");
  EXPECT_EQ(v.min_X, -618);
  EXPECT_EQ(v.max_X, 616);
  EXPECT_EQ(v.min_Y, -560);
  EXPECT_EQ(v.max_Y, 674);
  EXPECT_EQ(v.image_width_px, 2500u);
  EXPECT_EQ(v.image_height_px, 2500u);
}

TEST(Calibration, SourcesPickTheirFamily) {
  EXPECT_EQ(&calibration_for_source(MapSource::Quarlen), &default_calibration());
  // Addresses are compared, not contents: both Vornmaps sources must return a reference to the
  // same object.
  EXPECT_EQ(&calibration_for_source(MapSource::VornmapsLight), &calibration_for_source(MapSource::VornmapsDark));
  EXPECT_NE(calibration_for_source(MapSource::VornmapsLight).map, default_calibration().map);
}

TEST(Calibration, ProjectsAnchorsOnBothFamilies) {
  const auto& d = default_calibration();
  const auto& v = calibration_for_source(MapSource::VornmapsLight);
  for (const auto& a : kAnchors) {
    SCOPED_TRACE(testing::Message() << a.x_cm << ", " << a.y_cm);
    auto pd = world_to_pixel(d, a.x_cm, a.y_cm);
    EXPECT_NEAR(pd.px, a.default_px, kPx);
    EXPECT_NEAR(pd.py, a.default_py, kPx);
    auto pv = world_to_pixel(v, a.x_cm, a.y_cm);
    EXPECT_NEAR(pv.px, a.vornmaps_px, kPx);
    EXPECT_NEAR(pv.py, a.vornmaps_py, kPx);
  }
}

TEST(Calibration, RoundTripsThroughPixels) {
  for (auto source : {MapSource::Quarlen, MapSource::VornmapsLight}) {
    const auto& cal = calibration_for_source(source);
    for (const auto& a : kAnchors) {
      auto p = world_to_pixel(cal, a.x_cm, a.y_cm);
      auto w = pixel_to_world(cal, p.px, p.py);
      // The tolerance is in centimetres, so kPx would not do: 0.01 px on the default image is
      // already about 1.4 cm. The last anchor lies below that image, so the inverse must also work
      // outside the frame.
      EXPECT_NEAR(w.x_cm, a.x_cm, 1e-6);
      EXPECT_NEAR(w.y_cm, a.y_cm, 1e-6);
    }
  }
}

TEST(Calibration, OutsideTheFrameIsNotClamped) {
  const auto& d = default_calibration();
  const auto& v = calibration_for_source(MapSource::VornmapsLight);
  auto island = world_to_pixel(d, 608519.832, -178543.339);
  // This is the last anchor: (608.519832 + 607) / 1116 * 7817 = 8514.08, beyond the default height
  // of 7817. The same position gives 2484.85 of 2500 on the Vornmaps image, which reaches further
  // along world x.
  EXPECT_GT(island.py, 7817.0);
  EXPECT_FALSE(is_in_image(island.px, island.py, d));
  auto on_vornmaps = world_to_pixel(v, 608519.832, -178543.339);
  EXPECT_TRUE(is_in_image(on_vornmaps.px, on_vornmaps.py, v));
  auto south = world_to_pixel(v, 700000.0, -178543.339);
  // (700 + 618) / 1234 * 2500 = 2670.18; a clamped projection would return 2500 and then pass as
  // inside.
  EXPECT_NEAR(south.py, 2670.18, kPx);
  EXPECT_FALSE(is_in_image(south.px, south.py, v));
}

TEST(Calibration, ImageEdgesAreInclusive) {
  const auto& d = default_calibration();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double px, py;
    bool inside;
  };
  // Both limits belong to the image, so a pixel equal to the width or height is inside.
  // Comparisons with NaN are false, so the check has to ask whether a value is within the limits;
  // asking whether it is outside and negating the answer would accept NaN.
  for (const auto& c : std::vector<Case>{{0, 0, true},
                                         {7800, 7817, true},
                                         {-0.001, 10, false},
                                         {10, -0.001, false},
                                         {7800.001, 10, false},
                                         {10, 7817.001, false},
                                         {nan, 10, false},
                                         {10, nan, false}}) {
    EXPECT_EQ(is_in_image(c.px, c.py, d), c.inside) << c.px << ", " << c.py;
  }
}

TEST(Calibration, ParsesSourceIdentifiersExactly) {
  struct Case {
    const char* id;
    MapSource source;
  };
  // Identifiers match byte for byte, with no case folding or trimming, and unknown text falls back
  // to Quarlen instead of reporting an error.
  for (const auto& c : std::vector<Case>{{"quarlen", MapSource::Quarlen},
                                         {"vornmaps_light", MapSource::VornmapsLight},
                                         {"vornmaps_dark", MapSource::VornmapsDark},
                                         {"Vornmaps_Light", MapSource::Quarlen},
                                         {"vornmaps_light ", MapSource::Quarlen},
                                         {"", MapSource::Quarlen},
                                         {"vornmaps", MapSource::Quarlen}}) {
    EXPECT_EQ(parse_map_source(c.id), c.source) << c.id;
  }
  for (auto s : {MapSource::Quarlen, MapSource::VornmapsLight, MapSource::VornmapsDark})
    EXPECT_EQ(parse_map_source(map_source_id(s)), s);
}

TEST(Calibration, DocumentsPassTheirOwnSelftest) {
  for (auto source : {MapSource::Quarlen, MapSource::VornmapsDark}) {
    const auto& test = calibration_selftest(source);
    EXPECT_EQ(test.anchors.size(), 5u);
    // A fatal assertion leaves the whole test, so a failure on the first source also skips the
    // second.
    ASSERT_TRUE(test.out_of_bounds.has_value());
    auto result = run_calibration_selftest(source);
    EXPECT_TRUE(result.passed());
    EXPECT_LT(result.worst_error_px, 0.01);
    EXPECT_TRUE(result.out_of_bounds_outside);
  }
}

TEST(CalibrationReader, AcceptsObjectsArraysAndSkippedKeys) {
  auto obj = parse_calibration(
      R"({"north_offset_deg": 1.5, "image_height_px": 20, "extra": [1, {"x": 2}], "map": "m", "min_X": -1,
          "max_X": 1.5, "min_Y": -2, "max_Y": 2, "image_width_px": 10} )"
      "\t\r\n");
  // The streamed error() is evaluated only when the assertion fails, which is the only time the
  // result holds an error.
  ASSERT_TRUE(obj.has_value()) << obj.error();
  EXPECT_EQ(obj->map, "m");
  EXPECT_EQ(obj->max_X, 1.5);
  EXPECT_EQ(obj->image_width_px, 10u);
  EXPECT_EQ(obj->image_height_px, 20u);
  EXPECT_EQ(obj->north_offset_deg, 1.5);

  auto arr = parse_calibration(R"(["m", -1, 1.5, -2, 2, 10, 20, 1.5])");
  ASSERT_TRUE(arr.has_value()) << arr.error();
  // Array elements have no keys and are read by position: map, min_X, max_X, min_Y, max_Y, width,
  // height, north offset. Equality with the object, whose keys are shuffled, pins that order.
  EXPECT_EQ(*arr, *obj);
}

TEST(CalibrationReader, RefusesBadDocuments) {
  const std::string full = R"("map": "m", "min_X": -1, "max_X": 1, "min_Y": -2, "max_Y": 2, "image_width_px": 10, )"
                           R"("image_height_px": 20, "north_offset_deg": 0)";
  struct Case {
    std::string text;
    std::string error_part;
  };
  // Sizes must be whole numbers from 0 to 4294967295, so 10.5, -1 and 4294967296 are refused. A
  // quoted "-1" is not converted to a number, a repeated key is an error instead of overwriting,
  // and text after the closing brace fails the document.
  for (const auto& c : std::vector<Case>{
           {R"({"map": "m", "min_X": -1})", "missing field `max_X`"},
           {"{" + full + R"(, "min_X": 3})", "duplicate field `min_X`"},
           {"{" + full + "} x", ""},
           {R"({"map": "m", "min_X": -1, "max_X": 1, "min_Y": -2, "max_Y": 2, "image_width_px": 10.5,
               "image_height_px": 20, "north_offset_deg": 0})",
            "image_width_px"},
           {R"({"map": "m", "min_X": -1, "max_X": 1, "min_Y": -2, "max_Y": 2, "image_width_px": -1,
               "image_height_px": 20, "north_offset_deg": 0})",
            "image_width_px"},
           {R"({"map": "m", "min_X": -1, "max_X": 1, "min_Y": -2, "max_Y": 2, "image_width_px": 4294967296,
               "image_height_px": 20, "north_offset_deg": 0})",
            "image_width_px"},
           {R"({"map": 5, "min_X": -1, "max_X": 1, "min_Y": -2, "max_Y": 2, "image_width_px": 1,
               "image_height_px": 20, "north_offset_deg": 0})",
            "`map`"},
           {R"({"map": "m", "min_X": "-1", "max_X": 1, "min_Y": -2, "max_Y": 2, "image_width_px": 1,
               "image_height_px": 20, "north_offset_deg": 0})",
            "`min_X`"},
           {R"(["m", -1, 1, -2, 2, 10, 20])", "expected 8"},
           {"42", "invalid type"},
       }) {
    auto r = parse_calibration(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
  }
  // The largest 32-bit width is still accepted, one below the refused value above. The reader also
  // lets a height of zero through.
  auto largest = parse_calibration(R"(["m", -1, 1, -2, 2, 4294967295, 0, 0])");
  ASSERT_TRUE(largest.has_value());
  EXPECT_EQ(largest->image_width_px, 4294967295u);
}

}  // namespace
}  // namespace vo::core
