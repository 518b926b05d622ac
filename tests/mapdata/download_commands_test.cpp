// The download commands of the map data (the data fetch and the basemap switch) through the
// real dispatcher, with the downloads as the test sets them.
#include "src/mapdata/module.h"

#include <gtest/gtest.h>

#include <future>

#include "src/dino/updates.h"
#include "src/position/pipeline.h"
#include "tests/commands/commands_support.h"

namespace vo::test {
namespace {

// The fake download reports its start through one promise and then blocks on another, so an answer
// that arrives before the release shows that the command did not wait for the download.
TEST(DataFetchTest, StartsADownloadThreadAndAnswersAtOnce) {
  CommandWorld w;
  // With no MapDownloads provided the command is refused, and the refused call leaves the feature
  // counter at 0.
  EXPECT_EQ(w.call("fetch_data", R"({"force":true})").text, "unavailable");
  EXPECT_EQ(w.state->features.value("data_fetch").value(), 0u);
  std::promise<bool> started;
  auto got = started.get_future();
  std::promise<void> release;
  // The fake is stored as a copyable callable, so the gate is a shared_future, which can be copied
  // into it.
  std::shared_future<void> gate = release.get_future().share();
  w.clients().maps.fetch_all = [&started, gate](bool force) {
    started.set_value(force);
    gate.wait();
  };
  w.provide<mapdata::MapDownloads>(&TestClients::maps);
  EXPECT_EQ(w.call("fetch_data", R"({"force":true})").text, "null");  // answered while the download waits
  EXPECT_TRUE(got.get());
  EXPECT_EQ(w.state->features.value("data_fetch").value(), 1u);
  release.set_value();
}

// The fake download records the variant, then either fails with the text in fail or writes the
// image into the basemap folder. Its lambda holds this, so a BasemapWorld must stay where it was
// built.
struct BasemapWorld {
  CommandWorld w;
  std::vector<mapdata::BasemapVariant> downloads;
  std::optional<std::string> fail;
  BasemapWorld() {
    w.clients().maps.download_basemap = [this](mapdata::BasemapVariant v) -> Done {
      downloads.push_back(v);
      // The variant is recorded before this return, so a failed attempt still shows in downloads.
      if (fail) return std::unexpected(*fail);
      write_file(app::basemap_dir(w.env) / (v == mapdata::BasemapVariant::Dark ? "dark.png" : "light.png"), "png");
      return {};
    };
    w.provide<mapdata::MapDownloads>(&TestClients::maps);
  }
};

TEST(SetBasemapSourceTest, QuarlenPatchesResendsTheSnapshotAndCounts) {
  BasemapWorld b;
  position::PositionContext pc{*b.w.state, b.w.shell, {}};
  // Gives the state a position to resend. The events this causes are cleared, leaving those of the
  // command.
  position::apply_position(pc, 150000, 250000, 0);
  b.w.shell.clear_emitted();
  EXPECT_EQ(b.w.call("set_basemap_source", R"({"source":"quarlen"})").text, "null");
  EXPECT_TRUE(b.downloads.empty());
  EXPECT_EQ(b.w.shell.emitted_names(), (std::vector<std::string>{"settings://changed", "position://update",
                                                                  "trail://changed", "settings://changed",
                                                                  "waypoints://changed"}));
  EXPECT_EQ(b.w.state->features.value("basemap_change").value(), 1u);
}

TEST(SetBasemapSourceTest, TheSnapshotEndsWithTheStoredCharacterPanel) {
  BasemapWorld b;
  dino::DinoUpdate update;
  update.domain = "d";
  // Passes the update through b.w.dino, from which the command's snapshot can send it again after
  // the clear.
  dino::emit_dino_update(b.w.shell, update, b.w.dino);
  b.w.shell.clear_emitted();
  EXPECT_EQ(b.w.call("set_basemap_source", R"({"source":"quarlen"})").text, "null");
  auto names = b.w.shell.emitted_names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "dino://update");
  auto sent = b.w.events("dino://update");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload_json, dino::write_dino_update(update));
}

TEST(SetBasemapSourceTest, DownloadsOnlyAMissingImage) {
  BasemapWorld b;
  // The dark image is on disk beforehand and the light one is not, so two switches give one
  // download.
  write_file(app::basemap_dir(b.w.env) / "dark.png", "png");
  EXPECT_EQ(b.w.call("set_basemap_source", R"({"source":"vornmaps_dark"})").text, "null");
  EXPECT_TRUE(b.downloads.empty());
  EXPECT_EQ(b.w.state->settings.copy()["map"]["basemap"], "vornmaps_dark");
  EXPECT_EQ(b.w.call("set_basemap_source", R"({"source":"vornmaps_light"})").text, "null");
  EXPECT_EQ(b.downloads, (std::vector<mapdata::BasemapVariant>{mapdata::BasemapVariant::Light}));
  EXPECT_EQ(b.w.state->settings.copy()["map"]["basemap"], "vornmaps_light");
  // The position is now projected on the vornmaps image.
  EXPECT_EQ(b.w.state->features.value("basemap_change").value(), 2u);
}

TEST(SetBasemapSourceTest, AFailedDownloadLeavesTheSettings) {
  BasemapWorld b;
  b.fail = "download failed: 404";
  EXPECT_EQ(b.w.call("set_basemap_source", R"({"source":"vornmaps_dark"})").text, "download failed: 404");
  EXPECT_EQ(b.downloads, (std::vector<mapdata::BasemapVariant>{mapdata::BasemapVariant::Dark}));
  // The setting stays at quarlen because a failed download ends the command before the patch, the
  // events and the count.
  EXPECT_EQ(b.w.state->settings.copy()["map"]["basemap"], "quarlen");
  EXPECT_TRUE(b.w.shell.emitted().empty());
  EXPECT_EQ(b.w.state->features.value("basemap_change").value(), 0u);
}

}  // namespace
}  // namespace vo::test
