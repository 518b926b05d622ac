// The position commands through the real dispatcher.
#include "src/position/module.h"

#include <gtest/gtest.h>

#include "core/calibration.h"
#include "core/coords.h"
#include "src/position/pipeline.h"
#include "tests/commands/commands_support.h"

namespace vo::test {
namespace {

// The command answers null until a position has been applied. A first position has no heading yet,
// which is written as an explicit null.
TEST(PositionCommandsTest, CurrentPosition) {
  CommandWorld w;
  EXPECT_EQ(w.call("get_current_position").text, "null");
  position::PositionContext pc{*w.state, w.shell, {}};
  position::apply_position(pc, 150000, 250000, 10);
  json::Value p = parsed(w.call("get_current_position"));
  EXPECT_EQ(p["xCm"], 150000.0);
  EXPECT_EQ(p["zCm"], 10.0);
  EXPECT_TRUE(p["headingDeg"].is_null());
}

// The counter tells how often a position was found, so the text without one must leave it at 0.
TEST(ResolveCoordinatesTest, ResolvesAndCountsOnlyFoundPositions) {
  CommandWorld w;
  EXPECT_EQ(w.call("resolve_coordinates", R"({"text":"nothing here"})").text, "null");
  EXPECT_EQ(w.state->features.value("coord_resolve").value(), 0u);
  std::string text = "Lat: 608519.832 Long: -178543.339 Alt: 12.0";
  Answer a = w.call("resolve_coordinates", json::write(json::Value{{"text", text}}));
  auto pos = core::parse_coordinates(text, core::NumberStyle::Auto);
  ASSERT_TRUE(pos);
  json::Value r = answer_json(a);
  // Compared as text because a parsed object would not show that xCm is written first.
  EXPECT_EQ(a.text.rfind(R"({"xCm":)", 0), 0u);
  EXPECT_DOUBLE_EQ(r["xCm"].get<double>(), pos->x);
  core::PixelPoint p = core::world_to_pixel(core::default_calibration(), pos->x, pos->y);
  EXPECT_DOUBLE_EQ(r["py"].get<double>(), p.py);
  EXPECT_EQ(r["inBounds"], false);  // off the image, unclamped
  EXPECT_EQ(w.state->features.value("coord_resolve").value(), 1u);
}

// At px 0 the second number is -505000 and at px 7800 it is 607000, so one pixel covers 1112000 /
// 7800, about 142.56 cm.
TEST(PxToWorldTest, OriginIsTheFrameCornerAndRoundTrips) {
  CommandWorld w;
  // [x, y]: min_X then min_Y of the quarlen frame.
  EXPECT_EQ(w.call("maproom_px_to_world", R"({"px":0,"py":0})").text, "[-607000.0,-505000.0]");
  // The right edge moves only the second number (world y runs along the image width).
  EXPECT_EQ(w.call("maproom_px_to_world", R"({"px":7800,"py":0})").text, "[-607000.0,607000.0]");
  // A fractional pixel must survive the way to world units and back; rounding to whole pixels
  // would miss 1234.5 by half a pixel.
  json::Value v = answer_json(w.call("maproom_px_to_world", R"({"px":1234.5,"py":99})"));
  core::PixelPoint back = core::world_to_pixel(core::default_calibration(), v[0].get<double>(), v[1].get<double>());
  EXPECT_NEAR(back.px, 1234.5, 1e-6);
  EXPECT_NEAR(back.py, 99, 1e-6);
}

}  // namespace
}  // namespace vo::test
