/*
 * Runs the map commands through a CommandWorld, a throwaway data folder with its own environment,
 * and checks the JSON each one answers. Every test first puts files, a chosen source or a variable
 * into the world, then calls a command by name, because the answers depend on what the folder
 * holds at that moment. The image files hold only a few letters, so the checks cover presence,
 * paths and geometry, not decoding.
 */
#include "src/mapdata/map_info.h"

#include <gtest/gtest.h>

#include "core/calibration.h"
#include "tests/commands/commands_support.h"

namespace vo::test {
namespace {

namespace fs = std::filesystem;

TEST(MapInfoTest, QuarlenWithTheFreshwaterOverlay) {
  CommandWorld w;
  write_file(w.local() / "basemap" / "vornmaps" / "freshwater.png", "png");
  Answer a = w.call("get_map_info");
  // Members in their record order.
  EXPECT_EQ(a.text.rfind(R"({"imageWidthPx":7800,"imageHeightPx":7817,"pxPerMX":)", 0), 0u) << a.text;
  json::Value info = answer_json(a);
  // Pixels per metre differ slightly between the axes: 7800 / 11120 is about 0.7014 and 7817 /
  // 11160 about 0.7004, so one scale can't serve both.
  EXPECT_DOUBLE_EQ(info["pxPerMX"].get<double>(), 7800.0 / 11120.0);
  EXPECT_DOUBLE_EQ(info["pxPerMY"].get<double>(), 7817.0 / 11160.0);
  EXPECT_EQ(info["source"], "quarlen");
  ASSERT_EQ(info["overlays"].size(), 1u);
  const json::Value& o = info["overlays"][0];
  EXPECT_EQ(o["key"], "freshwater");
  EXPECT_EQ(fs::path(o["path"].get<std::string>()),
            fs::absolute(w.local() / "basemap" / "vornmaps" / "freshwater.png").lexically_normal());
  // The vornmaps frame is larger: its first corner lies left of and above the image.
  EXPECT_LT(o["boundsPx"][0].get<double>(), 0);
  // boundsPx runs left, top, right, bottom in pixels of the base image. Values below 0 or beyond
  // 7800 and 7817 are expected here and must not be clamped, or the overlay would be squeezed out
  // of place.
  EXPECT_LT(o["boundsPx"][1].get<double>(), 0);
  EXPECT_GT(o["boundsPx"][2].get<double>(), 7800);
  EXPECT_GT(o["boundsPx"][3].get<double>(), 7817);
}

TEST(MapInfoTest, VornmapsDarkOverlayCoversTheImageAndMissingOverlayIsEmpty) {
  CommandWorld w;
  use_source(w, "vornmaps_dark");
  // No overlay file gives an empty array, not null or an absent member. The call after the write
  // has to list the file, so an earlier answer must not be reused.
  EXPECT_EQ(answer_json(w.call("get_map_info"))["overlays"], json::Value::array());
  write_file(w.local() / "basemap" / "vornmaps" / "freshwater.png", "png");
  json::Value info = answer_json(w.call("get_map_info"));
  EXPECT_EQ(info["source"], "vornmaps_dark");
  EXPECT_EQ(info["imageWidthPx"], 2500);
  // Comparing the written text also pins the numbers as doubles, "2500.0" and not "2500".
  EXPECT_EQ(json::write(info["overlays"][0]["boundsPx"]), "[0.0,0.0,2500.0,2500.0]");
}

TEST(BasemapPathsTest, PathsBySource) {
  CommandWorld w;
  json::Value q = answer_json(w.call("get_basemap_paths"));
  fs::path base = fs::absolute(w.local() / "basemap").lexically_normal();
  EXPECT_EQ(fs::path(q["minimap"].get<std::string>()), base / "minimap.webp");
  EXPECT_EQ(fs::path(q["fullmap"].get<std::string>()), base / "fullmap.webp");
  EXPECT_EQ(q["source"], "quarlen");
  // Null means that no decode width is given; the light source below gives 20000 for its single
  // shared image.
  EXPECT_TRUE(q["minimapDecodeWidth"].is_null());

  use_source(w, "vornmaps_light");
  json::Value l = answer_json(w.call("get_basemap_paths"));
  EXPECT_EQ(l["minimap"], l["fullmap"]);
  EXPECT_EQ(fs::path(l["minimap"].get<std::string>()), base / "vornmaps" / "light.png");
  EXPECT_EQ(l["minimapDecodeWidth"], 20000);
}

TEST(BasemapPathsTest, PathsAreAbsoluteAndInsideTheDataFolderWhateverTheVariable) {
  CommandWorld w;
  // A relative variable with ".." still gives an absolute, normalised path below the local folder.
  fs::create_directories(w.dir.path() / "a");
  // The relative variable resolves against this directory: "../local" seen from "a" is the "local"
  // folder beside it. The directory has to exist before it is entered.
  ScopedCwd cwd(w.dir.path() / "a");
  w.env.set("LOCALAPPDATA", "../local");
  json::Value q = answer_json(w.call("get_basemap_paths"));
  std::string path = q["fullmap"].get<std::string>();
  EXPECT_TRUE(fs::path(path).is_absolute()) << path;
  EXPECT_EQ(path.find(".."), std::string::npos) << path;
  // weakly_canonical accepts a path whose last parts do not exist, which matters as no
  // fullmap.webp was written. Applying it to both sides also evens out symbolic links in the
  // temporary path.
  EXPECT_EQ(fs::weakly_canonical(fs::path(path)), fs::weakly_canonical(w.local() / "basemap" / "fullmap.webp"));
}

TEST(DataStatusTest, ReportsEachFile) {
  CommandWorld w;
  // The whole text is compared, so member names, their order and the compact spacing are all part
  // of the contract.
  EXPECT_EQ(w.call("data_status").text, R"({"basemapMinimap":false,"basemapFullmap":false,"pois":false})");
  write_file(w.local() / "basemap" / "fullmap.webp", "x");
  write_file(w.local() / "pois_gateway.json", "{}");
  use_source(w, "vornmaps_dark");  // does not matter
  EXPECT_EQ(w.call("data_status").text, R"({"basemapMinimap":false,"basemapFullmap":true,"pois":true})");
}

}  // namespace
}  // namespace vo::test
