/*
 * Checks how positions and trails become the payloads sent out as JSON. World centimetres go
 * through a map calibration to pixels, a heading gets its compass key, and the payload is written
 * either through a JSON value or straight to text, with the same bytes required from both. The
 * last test covers the default presence and access callbacks.
 */
#include "src/position/payloads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/base/json.h"
#include "src/position/seams.h"
#include "tests/position/road_support.h"

namespace vo::position {
namespace {

struct CompassCase {
  double heading;
  const char* key;
};

// Each sector is centred on its direction and includes its lower edge: N runs from 337.5 up to but
// not including 22.5, where NE begins. Other angles are wrapped first, so -45 becomes 315 (NW) and
// 405 becomes 45 (NE). NaN and infinity, which cannot be wrapped, give N.
TEST(CompassKey, SectorsOfFortyFiveDegrees) {
  const std::vector<CompassCase> cases = {
      {0, "dir.N"},       {22.49, "dir.N"},   {22.5, "dir.NE"},  {67.49, "dir.NE"}, {67.5, "dir.E"},
      {135, "dir.SE"},    {180, "dir.S"},     {225, "dir.SW"},   {270, "dir.W"},    {315, "dir.NW"},
      {337.49, "dir.NW"}, {337.5, "dir.N"},   {359.9, "dir.N"},  {360, "dir.N"},    {-45, "dir.NW"},
      {-0.1, "dir.N"},    {405, "dir.NE"},    {-720, "dir.N"},
      {std::numeric_limits<double>::quiet_NaN(), "dir.N"},
      {std::numeric_limits<double>::infinity(), "dir.N"},
  };
  for (const auto& c : cases) EXPECT_EQ(compass_key(c.heading), c.key) << c.heading;
}

TEST(PositionPayload, HeadingAndKeyComeTogether) {
  const auto& cal = core::default_calibration();
  PositionPayload none = position_payload(cal, 0, 0, 0, std::nullopt);
  EXPECT_FALSE(none.heading_deg);
  EXPECT_FALSE(none.compass_key);
  EXPECT_NEAR(none.px, 3542.27, 0.01);
  EXPECT_NEAR(none.py, 4251.72, 0.01);

  // S covers 157.5 to 202.5 degrees, so 200 still belongs to it.
  PositionPayload some = position_payload(cal, 0, 0, 0, 200.0);
  EXPECT_EQ(some.compass_key, "dir.S");
  std::string text = json::write(to_json(some));
  // Checked as text to pin the order of the keys and the ".0" of whole numbers.
  EXPECT_NE(text.find(",\"headingDeg\":200.0,\"compassKey\":\"dir.S\",\"inBounds\":true}"), std::string::npos) << text;
}

TEST(PositionPayload, ImageEdgesAreInsideAndNonFiniteIsNull) {
  const auto& cal = core::default_calibration();
  // The bottom-right corner of the image, exactly.
  core::WorldPoint corner = core::pixel_to_world(cal, cal.image_width_px, cal.image_height_px);
  PositionPayload edge = position_payload(cal, corner.x_cm, corner.y_cm, 0, std::nullopt);
  EXPECT_NEAR(edge.px, cal.image_width_px, 1e-6);

  // One coordinate that is not finite puts the position out of bounds. JSON has no NaN, so the
  // number is written as null.
  PositionPayload nan = position_payload(cal, std::nan(""), 0, 0, std::nullopt);
  EXPECT_FALSE(nan.in_bounds);
  std::string text = json::write(to_json(nan));
  EXPECT_TRUE(text.starts_with("{\"xCm\":null,")) << text;
}

TEST(TrailPayload, KeepsNestingOrderAndEmptySegments) {
  const auto& cal = core::calibration_for_source(core::MapSource::VornmapsLight);
  core::TrailSegments segments = {{{-231654.353, 52099.673}, {-159923.370, 293325.380}}, {}, {{0, 0}}};
  TrailPayload p = build_trail_payload(segments, cal);
  EXPECT_EQ(p.segments_cm, segments);
  ASSERT_EQ(p.segments_px.size(), 3u);
  ASSERT_EQ(p.segments_px[0].size(), 2u);
  EXPECT_NEAR(p.segments_px[0][0].first, 1240.07, 0.01);
  EXPECT_NEAR(p.segments_px[0][0].second, 782.71, 0.01);
  EXPECT_NEAR(p.segments_px[0][1].first, 1728.78, 0.01);
  EXPECT_TRUE(p.segments_px[1].empty());
  EXPECT_NEAR(p.segments_px[2][0].first, 1134.52, 0.01);

  // One empty segment and no segments at all are different trails and must stay different in the
  // text.
  std::string text = json::write(trail_payload_json({{}}, cal));
  EXPECT_EQ(text, "{\"segmentsCm\":[[]],\"segmentsPx\":[[]]}");
  EXPECT_EQ(json::write(trail_payload_json({}, cal)), "{\"segmentsCm\":[],\"segmentsPx\":[]}");
  EXPECT_TRUE(json::write(trail_payload_json({{{1000, -2000.5}}}, cal))
                  .starts_with("{\"segmentsCm\":[[[1000.0,-2000.5]]],\"segmentsPx\":[[["));
}

// The pipeline writes its payloads straight to text; the bytes must be the JSON writer's.
TEST(PayloadText, SameBytesAsTheJsonWriter) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const auto& cal = core::default_calibration();
  // Values where two number writers could easily differ: exponents, negative zero, the smallest
  // positive double (5e-324), a heading just under 360 and numbers that are not finite.
  const std::vector<PositionPayload> positions = {
      position_payload(cal, -231654.353, 52099.673, 1200.5, std::nullopt),
      position_payload(cal, 0, 0, 0, 359.99999),
      position_payload(cal, 1e-7, -0.0, 1e21, 0.0),
      position_payload(cal, nan, inf, -inf, nan),
      position_payload(cal, 608519.832, -178543.339, 5e-324, 123456789.125),
  };
  for (const auto& p : positions) EXPECT_EQ(position_payload_text(p), json::write(to_json(p)));

  // From no segment through an empty one to a mix, so that commas and brackets are compared at
  // each level of nesting.
  const std::vector<core::TrailSegments> trails = {
      {},
      {{}},
      {{{1, 2}}},
      {{{-231654.353, 52099.673}, {1e-7, 1e21}}, {}, {{nan, inf}, {0.1, -0.0}}},
  };
  for (const auto& t : trails) {
    TrailPayload p = build_trail_payload(t, cal);
    EXPECT_EQ(trail_payload_text(p), json::write(to_json(p)));
  }
}

TEST(Seams, DefaultsShareNothingAndAllowNothing) {
  test::LogRecorder logs;
  PresenceSender presence = presence_not_connected();
  // Five calls leave a single debug line, so a sender called for each position does not fill the
  // log.
  for (int i = 0; i < 5; ++i) presence(1, 2, 90.0);
  EXPECT_EQ(logs.messages(log::Level::Debug, "vaelmor_overlay_lib::presence").size(), 1u);
  // The first pair of parentheses makes the callback, the second asks it.
  EXPECT_FALSE(access_not_allowed()());
}

}  // namespace
}  // namespace vo::position
