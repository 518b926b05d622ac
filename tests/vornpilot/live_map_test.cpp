/*
 * Follows the overlay map from the companion's answer to pixels on a basemap. Points are converted
 * with a calibration pair when they are normalised and directly when they are world coordinates,
 * and a view with nothing to show carries a reason instead. The command tests drive LiveMap
 * through a Rig whose token, map source and clock can be changed between calls. They show that the
 * fetched map is kept for 15 seconds, for one token at a time, while the pixels are worked out
 * anew for the current basemap.
 */
#include "src/vornpilot/live_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_companion.h"
#include "tests/support/manual_clock.h"

namespace vo::vornpilot {
namespace {

// World units are divided by 1000, and a point's x runs along the Y bounds, which span the image
// width. Here one unit is one pixel on both axes: px = x / 1000 + 200 and py = y / 1000 + 100.
core::RawCalibration basemap() {
  core::RawCalibration c;
  c.min_X = -100;
  c.max_X = 100;
  c.min_Y = -200;
  c.max_Y = 200;
  c.image_width_px = 400;
  c.image_height_px = 200;
  return c;
}

// Ties (0, 0) and (1, 1) to the world corners of basemap(), so a normalised (0.5, 0.5) is the
// world origin and lands on pixel (200, 100).
OverlayCalibration pair() { return {{0, 0, -200000, -100000}, {1, 1, 200000, 100000}}; }

// A point counts as normalised when both coordinates lie within 1.5 of zero, the limit included;
// one larger coordinate makes it a world point. Nothing is clamped to the image: (1.5, -1.5) maps
// to world (400000, -400000) and so to pixel (600, -300).
TEST(LiveMapPixels, Table) {
  struct Case {
    std::string name;
    std::vector<OverlayPoint> points;
    std::optional<OverlayCalibration> pair;
    std::vector<PixelPair> pixels;
  };
  // Both anchors share u = 0.5, so there is no span in u to scale by.
  const OverlayCalibration flat_u = {{0.5, 0, 0, 0}, {0.5, 1, 1, 1}};
  std::vector<Case> cases = {
      {"world corners", {{-200000, -100000}, {200000, 100000}}, std::nullopt, {{0, 0}, {400, 200}}},
      {"normalised through the pair", {{0.5, 0.5}}, pair(), {{200, 100}}},
      {"(1.5, -1.5) is normalised", {{1.5, -1.5}}, pair(), {{600, -300}}},
      {"(1.5, 1.6) and (2, 0) are world points", {{1.5, 1.6}, {2, 0}}, std::nullopt,
       {{200.0015, 100.0016}, {200.002, 100}}},
      {"normalised without a pair are skipped", {{0.2, 0.2}, {-200000, -100000}}, std::nullopt, {{0, 0}}},
      {"a degenerate pair drops only the normalised points", {{0.2, 0.2}, {200000, 100000}}, flat_u, {{400, 200}}},
  };
  for (const Case& c : cases) {
    auto got = poi_points_to_pixels(c.points, c.pair, basemap());
    // Skipped points shorten the result, so the sizes must agree before the loop indexes both
    // lists.
    ASSERT_EQ(got.size(), c.pixels.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].px, c.pixels[i].px, 1e-9) << c.name;
      EXPECT_NEAR(got[i].py, c.pixels[i].py, 1e-9) << c.name;
    }
  }
}

// The reasons have a rank. With both flags false "disabled" wins, and clearing that flag lets
// "discord" show. An unset flag does not block the map.
TEST(LiveMapView, ReasonsAndJson) {
  OverlayMap doc;
  doc.live_map_enabled = false;
  doc.allowed = false;
  EXPECT_EQ(write_overlay_map_view(overlay_map_view(doc, basemap())),
            R"({"available":false,"reason":"disabled","categories":[],"pois":[]})");
  doc.live_map_enabled.reset();
  EXPECT_EQ(overlay_map_view(doc, basemap()).reason, "discord");
  doc.allowed.reset();
  // A normalised point with no calibration yields no pixels, which leaves the map with nothing to
  // show although it lists a poi.
  doc.pois = {OverlayPoi{.points = {{0.3, 0.3}}}};
  EXPECT_EQ(overlay_map_view(doc, basemap()).reason, "empty");

  doc.pois = {OverlayPoi{.points = {{-200000, -100000}}}, OverlayPoi{.id = "p", .name = "<b>Lake</b>", .category_id = "w",
                                                                      .color = "#00f", .shape = "area",
                                                                      .points = {{200000, 100000}}}};
  // The category without an id is left out. For the one kept, a missing name is written as an
  // empty string but a missing colour as null; the poi's markup passes through unescaped.
  doc.categories = {OverlayCategory{.name = "no id"}, OverlayCategory{.id = "w"}};
  EXPECT_EQ(write_overlay_map_view(overlay_map_view(doc, basemap())),
            R"({"available":true,"reason":null,"categories":[{"id":"w","name":"","color":null}],)"
            R"("pois":[{"id":"","name":null,"categoryId":null,"color":null,"shape":null,"pointsPx":[[0.0,0.0]]},)"
            R"({"id":"p","name":"<b>Lake</b>","categoryId":"w","color":"#00f","shape":"area","pointsPx":[[400.0,200.0]]}]})");
}

// The order of members matters: `api` takes its address from the running companion, and `live`
// uses the members above it. Its lambdas hold `this`, so a Rig must not be copied or moved.
struct Rig {
  test::FakeCompanion companion{{{"tok-1", "7656"}, {"tok-2", "7657"}}, test::HttpServer::Mode::Plain};
  OverlayApi api{companion.base_url(), *companion_http_client()};
  test::ManualClock clock;
  std::optional<OverlayToken> token = OverlayToken{"tok-1", "7656"};
  core::MapSource source = core::MapSource::Quarlen;
  LiveMap live{LiveMapSources{
      [this] { return token; }, [this](const std::string& t) { return fetch_overlay_map(api, t); },
      [this] { return core::calibration_for_source(source); }, &clock}};
};

TEST(LiveMapCommand, PixelsForBothBasemapsAndTheFifteenSecondCache) {
  Rig rig;
  const auto& quarlen = core::calibration_for_source(core::MapSource::Quarlen);
  const auto& vornmaps = core::calibration_for_source(core::MapSource::VornmapsLight);
  // The world point at the middle of each axis of the quarlen bounds.
  double wx = (quarlen.min_Y + quarlen.max_Y) / 2 * 1000, wy = (quarlen.min_X + quarlen.max_X) / 2 * 1000;
  rig.companion.set_map(R"({"liveMapEnabled":true,"pois":[{"id":"a","name":"Spot","points":[{"x":)" +
                        std::to_string(wx) + R"(,"y":)" + std::to_string(wy) + "}]}]}");
  auto first = rig.live.overlay_map();
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->available);
  EXPECT_NEAR(first->pois[0].points_px[0].px, quarlen.image_width_px / 2.0, 1e-6);
  EXPECT_NEAR(first->pois[0].points_px[0].py, quarlen.image_height_px / 2.0, 1e-6);

  // Another basemap at 14.9 s gives new pixels without a second request, so what is cached is the
  // map itself and not its converted points.
  rig.source = core::MapSource::VornmapsLight;
  rig.clock.advance(14.9);
  auto second = rig.live.overlay_map();
  ASSERT_TRUE(second && second->available);
  EXPECT_EQ(rig.companion.count("/api/overlay/map"), 1u);
  // World x runs along the Y bounds and world y along the X bounds, as in basemap().
  double px = vornmaps.image_width_px * (wx / 1000 - vornmaps.min_Y) / (vornmaps.max_Y - vornmaps.min_Y);
  double py = vornmaps.image_height_px * (wy / 1000 - vornmaps.min_X) / (vornmaps.max_X - vornmaps.min_X);
  EXPECT_NEAR(second->pois[0].points_px[0].px, px, 1e-6);
  EXPECT_NEAR(second->pois[0].points_px[0].py, py, 1e-6);

  // Brings the age to 15 s, at which the answer is no longer served and a second request goes out.
  rig.clock.advance(0.1);
  ASSERT_TRUE(rig.live.overlay_map());
  EXPECT_EQ(rig.companion.count("/api/overlay/map"), 2u);

  // Signed out: no cached answer, no request.
  rig.token.reset();
  EXPECT_EQ(rig.live.overlay_map()->reason, "not-logged-in");
  EXPECT_EQ(rig.companion.count("/api/overlay/map"), 2u);
}

TEST(LiveMapCommand, ACachedAnswerServesOnlyTheTokenThatFetchedIt) {
  Rig rig;
  // The point is normalised, so the calibration is needed: without it the poi would have no pixels
  // and the view would be unavailable.
  auto spot = [](const char* id) {
    return std::string(R"({"pois":[{"id":")") + id + R"(","points":[{"x":0.5,"y":0.5}]}],)" +
           R"("calibration":{"a":{"u":0,"v":0,"worldX":0,"worldY":0},"b":{"u":1,"v":1,"worldX":1000,"worldY":1000}}})";
  };
  // Folds error, unavailable view and first id into one string, so a failed comparison shows which
  // of them happened.
  auto first_poi = [&rig]() -> std::string {
    auto view = rig.live.overlay_map();
    if (!view) return "error: " + view.error();
    return view->available ? view->pois[0].id : "unavailable";
  };
  rig.companion.set_map(spot("account-a"));
  EXPECT_EQ(first_poi(), "account-a");

  // Another account signs in within the 15 s: its own answer, asked for with its own token.
  rig.companion.set_map(spot("account-b"));
  rig.token = OverlayToken{"tok-2", "7657"};
  // Still far inside the 15 s, so the change of token alone accounts for the new request.
  rig.clock.advance(1);
  EXPECT_EQ(first_poi(), "account-b");
  auto requests = rig.companion.requests_to("/api/overlay/map");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok-2");

  // Its answer is now the cached one, and it is not handed back to the first token.
  rig.clock.advance(1);
  EXPECT_EQ(first_poi(), "account-b");
  EXPECT_EQ(rig.companion.count("/api/overlay/map"), 2u);
  rig.companion.set_map(spot("account-a"));
  rig.token = OverlayToken{"tok-1", "7656"};
  // Only 2 s have passed since this token's first answer, yet it is fetched again: the cache has a
  // single slot, which the second account's answer took over.
  EXPECT_EQ(first_poi(), "account-a");
  EXPECT_EQ(rig.companion.count("/api/overlay/map"), 3u);
}

// A 404 becomes an ordinary view with a reason, a 401 an error. The clock does not move between
// the calls, so the second one reaching the companion shows that the 404 was not cached.
TEST(LiveMapCommand, NotFoundIsEmptyAndUnauthorizedAnError) {
  Rig rig;
  rig.companion.script("GET", "/api/overlay/map", test::Reply::text(404, "none"));
  EXPECT_EQ(rig.live.overlay_map()->reason, "empty");
  rig.companion.script("GET", "/api/overlay/map", test::Reply::text(401, "no"));
  EXPECT_EQ(rig.live.overlay_map().error(), "unauthorized");
}

}  // namespace
}  // namespace vo::vornpilot
