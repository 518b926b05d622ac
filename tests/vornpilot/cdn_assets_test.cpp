/*
 * Drives the asset cache against a local HTTP server and a temporary folder. A URL under the
 * configured prefix maps to a path below the cache folder; what exists there is returned, and
 * anything else is downloaded beside a ".part" name and reported through a progress callback. The
 * server's request count tells a cache hit from a download, so the order of fetches within a test
 * matters.
 */
#include "src/vornpilot/cdn_assets.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/fake_companion.h"
#include "tests/support/fake_companion_site.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace vo::vornpilot {
namespace {

namespace fs = std::filesystem;

// One test calls fetch from two threads, so every access to list takes mu. Returning a copy lets a
// test inspect the reports without holding the lock.
struct Events {
  std::mutex mu;
  std::vector<json::Value> list;
  std::vector<json::Value> all() {
    std::lock_guard g(mu);
    return list;
  }
};

// Member order matters: prefix needs the running server, cache needs tmp, and assets needs both
// plus events. Destruction runs in reverse, so assets is gone before the events its callback
// writes to.
struct CdnAssetsTest : ::testing::Test {
  test::HttpServer server;
  test::TempDir tmp;
  Events events;
  std::string prefix = server.base_url() + "/cdn/skinviewer/";
  fs::path cache = tmp.path() / "cache" / "skinviewer";
  CdnAssets assets{CdnAssetConfig{prefix, cache, [this](const json::Value& v) {
                                    std::lock_guard g(events.mu);
                                    events.list.push_back(v);
                                  }}};
};

// A file that cannot be opened gives an empty string, so callers compare the contents rather than
// rely on an error.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CdnAssetPath, RefusedUrls) {
  const std::string prefix = "https://vornpilot.app/cdn/skinviewer/";
  // The prefix must match exactly, including the case of scheme and host, and each remaining piece
  // must be a plain name. The NUL case passes its length of 8 because the literal would otherwise
  // end at "a/b", an acceptable path.
  for (std::string url : {prefix, std::string("HTTPS://vornpilot.app/cdn/skinviewer/a/b.glb"),
                          std::string("https://VORNPILOT.app/cdn/skinviewer/a/b.glb"),
                          std::string("https://other.app/cdn/skinviewer/a/b.glb"), prefix + "a//b.glb", prefix + "a/",
                          prefix + "./b.glb", prefix + "../b.glb", prefix + "a/..", prefix + "a\\b.glb",
                          prefix + "c:/b.glb", prefix + "a/b.glb\n", prefix + "a/b\x7f.glb", prefix + "a/b\t.glb",
                          prefix + std::string("a/b\0.glb", 8), prefix + "a/b.glb.part", prefix + "b.part"}) {
    EXPECT_EQ(cdn_asset_path(url, prefix, "/c").error(), "invalid-url") << url;
  }
  EXPECT_EQ(cdn_asset_path(prefix + "Allosaurus/Allosaurus.glb", prefix, "/c").value(),
            fs::path("/c/Allosaurus/Allosaurus.glb"));
  // Percent escapes are not decoded, so this stays an ordinary file name instead of turning into a
  // step to the parent folder.
  EXPECT_EQ(cdn_asset_path(prefix + "a/%2e%2e.b", prefix, "/c").value(), fs::path("/c/a/%2e%2e.b"));
  // The ".part" ending is refused on the last piece only; a folder may carry it.
  EXPECT_EQ(cdn_asset_path(prefix + "a.part/b.glb", prefix, "/c").value(), fs::path("/c/a.part/b.glb"));
}

TEST_F(CdnAssetsTest, DownloadsOnceThenAnswersFromTheCache) {
  std::string body(102400, 'x');
  server.route("GET", "/cdn/skinviewer/Allosaurus/Allosaurus.glb", test::Reply::text(200, body, "model/gltf-binary"));
  const std::string url = prefix + "Allosaurus/Allosaurus.glb";
  auto first = assets.fetch(url);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(fs::path(*first), cache / "Allosaurus" / "Allosaurus.glb");
  EXPECT_EQ(read_file(*first), body);
  EXPECT_FALSE(fs::exists(*first + ".part"));
  // 102,400 bytes never reach the 262,144-byte step, so the closing report is the only one.
  auto sent = events.all();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(json::write(sent[0]), R"({"received":102400,"total":102400,"url":")" + url + R"("})");

  auto again = assets.fetch(url);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  // Both counts stay at one: a cached answer neither reports progress nor contacts the server.
  EXPECT_EQ(events.all().size(), 1u);
  EXPECT_EQ(server.request_count(), 1u);
  auto request = server.requests()[0];
  EXPECT_EQ(request.header("User-Agent"), "vaelmor-overlay/2.0 (your-dino panel reader; personal use)");
  EXPECT_FALSE(request.header("Cookie"));
  EXPECT_FALSE(request.header("Authorization"));
}

TEST_F(CdnAssetsTest, ProgressEvery256KibAndAtTheEnd) {
  server.route("GET", "/cdn/skinviewer/big/a.bin", test::Reply::text(200, std::string(614400, 'y')));
  ASSERT_TRUE(assets.fetch(prefix + "big/a.bin"));
  auto sent = events.all();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.back()["received"], 614400);
  EXPECT_EQ(sent.back()["total"], 614400);
  uint64_t previous = 0;
  // The last report is skipped because it is sent at the end whatever its distance: 614,400 is two
  // steps of 262,144 plus 90,112. Starting previous at 0 holds the first report to the same
  // spacing.
  for (size_t i = 0; i + 1 < sent.size(); ++i) {
    uint64_t r = sent[i]["received"];
    EXPECT_GE(r - previous, 262144u);
    previous = r;
  }
}

TEST_F(CdnAssetsTest, AnAnswerWithoutLengthReportsTotalZero) {
  test::Reply reply = test::Reply::text(200, std::string(5000, 'z'));
  // A chunked answer carries no Content-Length, so the size is unknown until the body ends and 0
  // stands for it.
  reply.chunked = true;
  server.route("GET", "/cdn/skinviewer/c/t.png", reply);
  ASSERT_TRUE(assets.fetch(prefix + "c/t.png"));
  auto sent = events.all();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["received"], 5000);
  EXPECT_EQ(sent[0]["total"], 0);
}

TEST_F(CdnAssetsTest, NotFoundLeavesNoFileAndNoFolder) {
  // No route is set for this path, so the server answers 404. The cache folder must still be
  // absent afterwards, which means folders may not be created before the status is known.
  auto answer = assets.fetch(prefix + "Missing/m.glb");
  EXPECT_EQ(answer.error(), "HTTP 404 Not Found");
  EXPECT_FALSE(fs::exists(cache));
  EXPECT_TRUE(events.all().empty());
}

TEST_F(CdnAssetsTest, AnExistingFolderOrFileIsAnsweredWithoutARequest) {
  fs::create_directories(cache / "Allosaurus");
  // Whatever exists at the mapped path is the answer, even a folder. No route is set here, so a
  // request would also show up as an error.
  auto answer = assets.fetch(prefix + "Allosaurus");
  ASSERT_TRUE(answer);
  EXPECT_EQ(fs::path(*answer), cache / "Allosaurus");
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(CdnAssetsTest, ALeftoverPartFileIsReplaced) {
  fs::create_directories(cache / "s");
  // The leftover is much longer than the new 3-byte body, so appending to it or failing to
  // truncate it would show in the final file.
  std::ofstream(cache / "s" / "d.png.part") << std::string(9000, 'o');
  server.route("GET", "/cdn/skinviewer/s/d.png", test::Reply::text(200, "new"));
  auto answer = assets.fetch(prefix + "s/d.png");
  ASSERT_TRUE(answer);
  EXPECT_EQ(read_file(*answer), "new");
}

TEST_F(CdnAssetsTest, ARunningDownloadsPartFileIsNotAnAsset) {
  fs::create_directories(cache / "s");
  std::ofstream(cache / "s" / "d.png.part") << "half";
  // The name has to be refused before the cache lookup, since the half-written file does exist at
  // the mapped path and would be handed out as complete.
  EXPECT_EQ(assets.fetch(prefix + "s/d.png.part").error(), "invalid-url");
  EXPECT_EQ(server.request_count(), 0u);
}

TEST(CdnAssetsCaps, AnAssetPastItsCapFailsAndLeavesNothing) {
  test::HttpServer server;
  test::TempDir tmp;
  // The two bodies sit on either side of the 1,000-byte cap: 1,001 fails and exactly 1,000 passes.
  server.route("GET", "/cdn/skinviewer/big/a.glb", test::Reply::text(200, std::string(1001, 'b')));
  server.route("GET", "/cdn/skinviewer/big/b.glb", test::Reply::text(200, std::string(1000, 'b')));
  // The progress callback is left empty here, and downloads work without one.
  CdnAssetConfig config{server.base_url() + "/cdn/skinviewer/", tmp.path() / "skinviewer", {}};
  config.max_asset_bytes = 1000;
  CdnAssets assets{config};
  EXPECT_EQ(assets.fetch(config.prefix + "big/a.glb").error(), "answer larger than 1000 bytes");
  EXPECT_FALSE(fs::exists(config.cache_folder / "big" / "a.glb"));
  EXPECT_FALSE(fs::exists(config.cache_folder / "big" / "a.glb.part"));
  ASSERT_TRUE(assets.fetch(config.prefix + "big/b.glb"));
}

TEST(CdnAssetsCaps, PastTheFolderCapTheOldestFilesGo) {
  test::HttpServer server;
  test::TempDir tmp;
  for (const char* name : {"a", "b", "c"})
    server.route("GET", std::string("/cdn/skinviewer/x/") + name, test::Reply::text(200, std::string(1000, *name)));
  CdnAssetConfig config{server.base_url() + "/cdn/skinviewer/", tmp.path() / "skinviewer", {}};
  config.max_cache_bytes = 2500;
  CdnAssets assets{config};
  const fs::path folder = config.cache_folder / "x";
  ASSERT_TRUE(assets.fetch(config.prefix + "x/a"));
  ASSERT_TRUE(assets.fetch(config.prefix + "x/b"));
  // A running download's ".part" file counts but is never taken.
  std::ofstream(folder / "d.part") << std::string(400, 'd');
  // Ages are set by hand because files written moments apart may not sort reliably. d.part is made
  // the oldest, so it would be the first to go if it were not exempt.
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(folder / "a", now - std::chrono::hours(2));
  fs::last_write_time(folder / "b", now - std::chrono::hours(1));
  fs::last_write_time(folder / "d.part", now - std::chrono::hours(3));
  ASSERT_TRUE(assets.fetch(config.prefix + "x/c"));
  EXPECT_FALSE(fs::exists(folder / "a"));  // 3,400 bytes less the oldest file's 1,000: within the cap
  EXPECT_TRUE(fs::exists(folder / "b"));
  EXPECT_TRUE(fs::exists(folder / "c"));
  EXPECT_TRUE(fs::exists(folder / "d.part"));
  // A removed asset is fetched again when asked for, and the next oldest makes room.
  ASSERT_TRUE(assets.fetch(config.prefix + "x/a"));
  EXPECT_EQ(read_file(folder / "a"), std::string(1000, 'a'));
  // The total is 3,400 bytes again with a back. b is an hour old while c and a are fresh, so b
  // goes and 2,400 remain.
  EXPECT_FALSE(fs::exists(folder / "b"));
  EXPECT_TRUE(fs::exists(folder / "c"));
  // The fetches were a, b, c and then a once more after its removal.
  EXPECT_EQ(server.request_count(), 4u);
}

TEST_F(CdnAssetsTest, TwoRequestsForOneUrlShareOneDownload) {
  test::Reply slow = test::Reply::text(200, std::string(300000, 'q'));
  // The delay keeps the first download running while the second thread asks. A thread arriving
  // later would find the finished file, so the count is 1 either way.
  slow.delay = std::chrono::milliseconds(300);
  server.route("GET", "/cdn/skinviewer/shared/T_DinoSkinDetail_5_N.png", slow);
  const std::string url = prefix + "shared/T_DinoSkinDetail_5_N.png";
  // Each thread writes its own element and the vector is never resized, so no lock is needed; the
  // joins come before the reads.
  std::vector<std::expected<std::string, std::string>> answers(2);
  std::thread a([&] { answers[0] = assets.fetch(url); });
  std::thread b([&] { answers[1] = assets.fetch(url); });
  a.join();
  b.join();
  ASSERT_TRUE(answers[0]) << answers[0].error();
  ASSERT_TRUE(answers[1]) << answers[1].error();
  EXPECT_EQ(*answers[0], *answers[1]);
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_EQ(read_file(*answers[0]).size(), 300000u);
  EXPECT_EQ(events.all().back()["received"], 300000);
}

}  // namespace
}  // namespace vo::vornpilot

namespace vo::vornpilot {
namespace {

TEST(CdnAssetsFromTheFakeService, TheModelAndTexturesArriveWhole) {
  test::FakeCompanion companion{{{"tok-1", "7656"}}, test::HttpServer::Mode::Plain};
  test::serve_skin_assets(companion, "Triceratops", "Triceratops.glb", "T_Triceratops_Adult_Pattern_1.png",
                          "T_Triceratops_N.webp", "T_Triceratops_RAC.webp");
  test::TempDir tmp;
  std::vector<json::Value> events;
  CdnAssets assets{CdnAssetConfig{companion.base_url() + "/cdn/skinviewer/", tmp.path(),
                                  [&](const json::Value& v) { events.push_back(v); }}};
  auto glb = assets.fetch(companion.base_url() + "/cdn/skinviewer/Triceratops/Triceratops.glb");
  ASSERT_TRUE(glb) << glb.error();
  std::string model = read_file(*glb);
  // 20 bytes cover the 12-byte GLB header and the 8-byte header of its first chunk. The check is
  // fatal because the reads below depend on them.
  ASSERT_GE(model.size(), 20u);
  EXPECT_EQ(model.substr(0, 4), "glTF");
  uint32_t length = 0;
  // The total length sits at offset 8 as a little-endian integer, so this copy assumes a
  // little-endian host. memcpy avoids an unaligned read.
  std::memcpy(&length, model.data() + 8, 4);
  EXPECT_EQ(length, model.size());
  EXPECT_EQ(model.substr(16, 4), "JSON");

  auto png = assets.fetch(companion.base_url() + "/cdn/skinviewer/Triceratops/T_Triceratops_Adult_Pattern_1.png");
  ASSERT_TRUE(png) << png.error();
  std::string texture = read_file(*png);
  EXPECT_EQ(texture.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(texture.substr(12, 4), "IHDR");
  // Width and height follow the IHDR tag as big-endian integers, 0x10 or 16 pixels each. The
  // explicit length keeps the zero bytes, which would otherwise end the string at once.
  EXPECT_EQ(texture.substr(16, 8), std::string("\0\0\0\x10\0\0\0\x10", 8));
  // Each file gives a single closing report, so the first entry belongs to the model and the
  // second to the texture.
  EXPECT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["received"], model.size());
}

}  // namespace
}  // namespace vo::vornpilot
