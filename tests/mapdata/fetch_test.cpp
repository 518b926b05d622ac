// The map-data downloads against the fake map sites on 127.0.0.1: the fetch run, the
// vornmaps basemaps, the sightings scrape, the start-up upgrade and the top-up.
#include "src/mapdata/fetch.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/app/event_names.h"
#include "src/mapdata/module.h"
#include "src/mapdata/upgrade.h"
#include "tests/mapdata/mapdata_support.h"
#include "tests/support/fake_map_sites.h"
#include "tests/support/http_server.h"
#include "tests/support/log_recorder.h"
#include "tests/support/temp_dir.h"

namespace vo::mapdata {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Log target by which the recorded messages are filtered in the upgrade and top-up scenarios.
constexpr const char* kTarget = "vaelmor_overlay_lib::fetch";
// The quarlen site's tile 1 is stored as minimap.webp and tile 3 as fullmap.webp.
constexpr const char* kTile1 = "/game/map/map/Gateway_v0.21.7/base/1.webp";
constexpr const char* kTile3 = "/game/map/map/Gateway_v0.21.7/base/3.webp";
// File labels a run reports when no vornmaps basemap is on disk. The light and dark images are
// left out because a run refreshes such an image only where one exists.
const std::vector<std::string> kRunFiles = {
    "minimap.webp", "fullmap.webp", "map-data.js", "map-ai-spawn-zones.js", "data_1.txt", "dat.txt",
    "vornmaps-sightings.js", "vornmaps/freshwater.png"};

struct Event {
  std::string name;
  json::Value payload;
};

// The sites with a healthy fixture, an empty local data folder and the events of the runs.
struct World {
  // Declared first, so the paths below can be built from it and the folder outlives the server, as
  // members are destroyed in reverse order.
  test::TempDir dir;
  fs::path site_root = dir.path() / "sites";
  fs::path local = dir.path() / "local";
  std::unique_ptr<test::FakeMapSites> sites;
  // Guards events: the emit callback runs on the threads of the runs while the test reads.
  std::mutex mu;
  std::vector<Event> events;
  // Unset for normal runs. Set to a path that does not exist, it makes building the HTTP client
  // fail.
  std::optional<fs::path> ca_file;

  World() {
    // The fixture is written before the server starts on it. Scenarios may still change files
    // under site_root later, and the server answers from the changed files.
    test::write_map_sites_fixture(site_root, test::fixture_cache_dir());
    sites = std::make_unique<test::FakeMapSites>(site_root);
    fs::create_directories(local / "cache");
    fs::create_directories(local / "basemap");
  }

  // The callback keeps a pointer to this World, so the World must outlive each run using the
  // result. ca_file is copied here, so a change to it counts only for environments made
  // afterwards.
  FetchEnv env() {
    FetchEnv e;
    e.local_data_dir = local;
    e.sites = {sites->quarlen_url(), sites->myvornmap_url(), sites->vornmaps_url()};
    e.emit = [this](std::string_view name, const std::string& payload) {
      std::lock_guard lock(mu);
      // A payload that does not parse is recorded as null instead of being dropped, so the event
      // still counts.
      events.push_back({std::string(name), json::parse(payload).value_or(nullptr)});
    };
    e.ca_file = ca_file;
    e.timeout = 5s;
    // A fixed clock at noon UTC on 2026-06-15, which is the "fetched" date expected in meta.json
    // after a download.
    e.now_unix_millis = [] { return int64_t{1781524800000}; };
    return e;
  }

  // Returns copies made under the lock, so a test can poll it while runs are still adding events.
  std::vector<Event> named(std::string_view name) {
    std::lock_guard lock(mu);
    std::vector<Event> out;
    for (const Event& e : events)
      if (e.name == name) out.push_back(e);
    return out;
  }
  // The last status of each file label.
  std::map<std::string, std::string> last_status() {
    // Later rows overwrite earlier ones: "downloading" followed by "done" leaves "done". The map
    // is returned by value, so looking up a label without rows gives an empty string, which fails
    // a comparison with a real status.
    std::map<std::string, std::string> out;
    for (const Event& e : named(events::kFetchProgress)) out[e.payload["file"]] = e.payload["status"];
    return out;
  }
  std::vector<json::Value> finished() {
    std::vector<json::Value> out;
    for (const Event& e : named(events::kFetchFinished)) out.push_back(e.payload);
    return out;
  }

  // The tile constants begin with a slash, so "quarlen" joined to one of them as a string is still
  // a relative path below site_root.
  fs::path site_file(const std::string& rel) { return site_root / rel; }
  // Copies a site file into the local data folder.
  void install(const std::string& site_rel, const fs::path& local_rel) {
    // The constructor makes only cache and basemap, so deeper folders such as basemap/vornmaps are
    // created here.
    fs::create_directories((local / local_rel).parent_path());
    fs::copy_file(site_file(site_rel), local / local_rel, fs::copy_options::overwrite_existing);
  }
  // Everything a finished first run leaves behind, with the light vornmaps basemap.
  void install_everything() {
    // Two things are left out on purpose for the checks: there is no dark image, and no
    // pois_gateway.json, so a document found after a run was built by that run.
    install("quarlen/game/map/map/Gateway_v0.21.7/base/1.webp", "basemap/minimap.webp");
    install("quarlen/game/map/map/Gateway_v0.21.7/base/3.webp", "basemap/fullmap.webp");
    fs::copy(test::fixture_cache_dir(), local / "cache", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    install("vornmaps/layers/water.png", "basemap/vornmaps/freshwater.png");
    install("vornmaps/map/map-light.png", "basemap/vornmaps/light.png");
  }
  // Walks the whole folder, so a leftover temporary file shows up too. The order is that of the
  // directory iterator, which is enough for the callers, who expect no file or exactly one.
  std::vector<fs::path> local_files() {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(local))
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), local));
    return out;
  }
};

// Polls every 5 ms. The condition is tested before the clock, so it runs at least once and a
// result that is already true succeeds even with a timeout of zero.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Lowers the process's file-size limit while it lives: a write past it fails with EFBIG, as
// on a full disk (SIGXFSZ, which would end the process, is ignored meanwhile).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // The signal is ignored before the limit is lowered, and the destructor restores them in the
    // opposite order, so there is no moment when a write past the limit could end the process.
    saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    // Only the soft limit changes. The hard limit stays as it was, which lets an unprivileged
    // process raise the soft one again in the destructor.
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, saved_handler_);
  }
  // A copy would restore the saved limit and handler a second time, possibly while another
  // instance still needs them lowered.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*saved_handler_)(int) = SIG_DFL;
};

// Goes through write_finished and back through the parser, so the comparison is between JSON
// values and does not depend on the spelling of the text.
json::Value finished_record(bool ok, bool basemap, bool pois) {
  return json::parse(write_finished({ok, basemap, pois, std::nullopt})).value();
}

// One row of the table: arrange prepares the sites and the local folder, act makes the call, check
// looks at events, requests and files. arrange may be null when the fresh World is already the
// wanted state.
struct Scenario {
  const char* what;
  std::function<void(World&)> arrange;
  std::function<void(World&)> act;
  std::function<void(World&)> check;
};

TEST(MapDataFetch, AgainstTheFakeSites) {
  const Scenario scenarios[] = {
      {"all present with force off", [](World& w) { w.install_everything(); },
       [](World& w) { EXPECT_EQ(write_finished(fetch_all(w.env(), false)), write_finished({true, true, true, {}})); },
       [](World& w) {
         // With force off, tiles, sightings and images on disk are skipped, while the four map
         // data files are downloaded again regardless.
         std::map<std::string, std::string> want = {
             {"minimap.webp", "skipped"}, {"fullmap.webp", "skipped"}, {"map-data.js", "done"},
             {"map-ai-spawn-zones.js", "done"}, {"data_1.txt", "done"}, {"dat.txt", "done"},
             {"vornmaps-sightings.js", "skipped"}, {"vornmaps/freshwater.png", "skipped"},
             {"vornmaps/light.png", "skipped"}};
         EXPECT_EQ(w.last_status(), want);
         ASSERT_EQ(w.finished().size(), 1u);
         EXPECT_EQ(w.finished()[0], finished_record(true, true, true));
         // "skipped" must mean that no request went out, not merely that an answer was thrown
         // away. The home page "/" stands for the sightings scrape, which begins there.
         EXPECT_TRUE(w.sites->requests_to("quarlen", kTile1).empty());
         EXPECT_TRUE(w.sites->requests_to("quarlen", kTile3).empty());
         EXPECT_TRUE(w.sites->requests_to("vornmaps", "/map/map-light.png").empty());
         EXPECT_TRUE(w.sites->requests_to("vornmaps", "/").empty());
         EXPECT_TRUE(fs::exists(w.local / "pois_gateway.json"));
         for (const auto& r : w.sites->requests("myvornmap"))
           EXPECT_EQ(r.header("User-Agent"), "vaelmor-overlay/2.0 (personal use; contact via github)");
         // Row totals: 6 for the listed files, 1 for each further one.
         for (const Event& e : w.named(events::kFetchProgress)) {
           // The listed files are the two tiles and the four data files: their labels have no
           // slash and are not the sightings chunk. So dat.txt has a total of 6, and
           // vornmaps/freshwater.png a total of 1.
           bool listed = e.payload["file"].get<std::string>().find('/') == std::string::npos &&
                         e.payload["file"] != "vornmaps-sightings.js";
           EXPECT_EQ(e.payload["total"], listed ? 6 : 1) << e.payload;
         }
       }},
      {"a first run fills an empty folder", nullptr,
       [](World& w) { EXPECT_TRUE(fetch_all(w.env(), false).ok); },
       [](World& w) {
         for (const std::string& f : kRunFiles) EXPECT_EQ(w.last_status()[f], "done") << f;
         // Comparing with tile 3 also proves that the two tiles were not swapped.
         EXPECT_EQ(test::read_file(w.local / "basemap" / "fullmap.webp"),
                   test::read_file(w.site_file("quarlen/game/map/map/Gateway_v0.21.7/base/3.webp")));
         EXPECT_TRUE(fs::exists(w.local / "pois_gateway.json"));
         EXPECT_FALSE(fs::exists(w.local / "basemap" / "vornmaps" / "light.png"));  // never asked for
         EXPECT_EQ(w.last_status().count("vornmaps/light.png"), 0u);
       }},
      {"server down in an empty folder", [](World& w) { w.sites->set_down(true); },
       [](World& w) { EXPECT_FALSE(fetch_all(w.env(), false).ok); },
       [](World& w) {
         for (const std::string& f : kRunFiles) EXPECT_EQ(w.last_status()[f], "error") << f;
         // The error field is a string exactly in the rows whose status is "error"; a
         // "downloading" row must not carry one.
         for (const Event& e : w.named(events::kFetchProgress))
           EXPECT_EQ(e.payload["error"].is_string(), e.payload["status"] == "error") << e.payload;
         ASSERT_EQ(w.finished().size(), 1u);
         EXPECT_EQ(w.finished()[0], finished_record(false, false, false));
         // The message is evaluated only when the check fails, and then the list has a first
         // element, so front() is not called on an empty vector.
         EXPECT_TRUE(w.local_files().empty()) << w.local_files().front();
       }},
      {"a cut transfer leaves no file and keeps the old copy",
       [](World& w) {
         // An older copy gives the cut transfer something to destroy if it were written straight
         // to its final name.
         test::write_file(w.local / "cache" / "map-data.js", "old copy");
         w.sites->set_truncated(true);
       },
       [](World& w) { EXPECT_FALSE(fetch_all(w.env(), false).ok); },
       [](World& w) {
         EXPECT_EQ(w.last_status()["minimap.webp"], "error");
         EXPECT_EQ(w.last_status()["map-data.js"], "error");
         EXPECT_FALSE(fs::exists(w.local / "basemap" / "minimap.webp"));
         EXPECT_FALSE(fs::exists(w.local / "basemap" / "minimap.webp.tmp"));
         EXPECT_EQ(test::read_file(w.local / "cache" / "map-data.js"), "old copy");
         // One comparison covers the whole folder: no half-written file, no temporary file and no
         // document may be beside the old copy.
         EXPECT_EQ(w.local_files(), std::vector<fs::path>{"cache/map-data.js"});
       }},
      {"a file the site answers 404 for fails its job and writes nothing",
       [](World& w) {
         fs::remove(w.site_file("myvornmap/map-data.js"));
         fs::remove(w.site_file(std::string("quarlen") + kTile1));
       },
       [](World& w) { EXPECT_FALSE(fetch_all(w.env(), false).ok); },
       [](World& w) {
         auto rows = w.named(events::kFetchProgress);
         for (const char* file : {"map-data.js", "minimap.webp"}) {
           EXPECT_EQ(w.last_status()[file], "error") << file;
           // Searches from the end to get the file's last row, since the earlier "downloading" row
           // has no error text.
           auto row = std::find_if(rows.rbegin(), rows.rend(), [&](const Event& e) { return e.payload["file"] == file; });
           ASSERT_NE(row, rows.rend()) << file;
           // The error text contains the full URL, so the expectation is built from the base
           // address the fake server has in this run.
           const std::string url = std::string(file) == "map-data.js" ? w.sites->myvornmap_url() + "/map-data.js"
                                                                       : w.sites->quarlen_url() + kTile1;
           EXPECT_EQ(row->payload["error"], "HTTP status 404 Not Found for url (" + url + ")") << file;
         }
         EXPECT_FALSE(fs::exists(w.local / "cache" / "map-data.js"));
         EXPECT_FALSE(fs::exists(w.local / "basemap" / "minimap.webp"));
         // A failed job does not stop the run: the second tile still arrives after the first one
         // has failed.
         EXPECT_EQ(w.last_status()["fullmap.webp"], "done");
         ASSERT_EQ(w.finished().size(), 1u);
         EXPECT_EQ(w.finished()[0]["ok"], false);
       }},
      {"a failed job with an older copy on disk keeps both flags",
       [](World& w) {
         w.install_everything();
         // Adds dat.txt to the copied cache, so the files the document is built from are on disk
         // before the sites go down.
         w.install("quarlen/game/map/dat.txt", "cache/dat.txt");
         w.sites->set_down(true);
       },
       [](World& w) { EXPECT_EQ(write_finished(fetch_all(w.env(), true)), write_finished({true, true, true, {}})); },
       [](World& w) {
         // Force makes the run try each file and each try fails, yet the flags stay true: they
         // tell whether usable files are on disk, not whether this run downloaded them.
         for (const std::string& f : kRunFiles) EXPECT_EQ(w.last_status()[f], "error") << f;
         ASSERT_EQ(w.finished().size(), 1u);
         EXPECT_EQ(w.finished()[0], finished_record(true, true, true));
         // No document was there before the run, so this one was built from the older copies
         // although the downloads failed.
         EXPECT_EQ(test::read_file(w.local / "pois_gateway.json"), test::read_file(test::golden_dir() / "pois_gateway.json"));
       }},
      {"a tile the site lacks clears the basemap flag only",
       [](World& w) { fs::remove(w.site_file(std::string("quarlen") + kTile3)); },
       [](World& w) { EXPECT_EQ(write_finished(fetch_all(w.env(), false)), write_finished({false, false, true, {}})); },
       [](World& w) {
         // The overall ok needs both flags: here the basemap is incomplete and the data complete,
         // which gives ok false, basemap false, data true.
         EXPECT_EQ(w.last_status()["fullmap.webp"], "error");
         EXPECT_EQ(w.last_status()["minimap.webp"], "done");
         EXPECT_EQ(w.finished()[0], finished_record(false, false, true));
         EXPECT_TRUE(fs::exists(w.local / "pois_gateway.json"));
       }},
      {"a data file the site lacks clears the data flag only",
       [](World& w) { fs::remove(w.site_file("quarlen/game/map/dat.txt")); },
       [](World& w) { EXPECT_EQ(write_finished(fetch_all(w.env(), false)), write_finished({false, true, false, {}})); },
       [](World& w) {
         // The mirror case: the tiles arrive and the basemap flag stays true, but one missing data
         // file is enough to clear the data flag and ok.
         EXPECT_EQ(w.last_status()["dat.txt"], "error");
         EXPECT_EQ(w.finished()[0], finished_record(false, true, false));
         EXPECT_FALSE(fs::exists(w.local / "pois_gateway.json"));  // not rebuilt
         EXPECT_TRUE(fs::exists(w.local / "basemap" / "fullmap.webp"));
       }},
      // The stored ETag still matches the site's image: sent, it would get a 304 and no image.
      {"a missing basemap is downloaded with its ETag, asked for unconditionally although an old ETag is stored",
       [](World& w) {
         const std::string tag = test::etag_of(test::read_file(w.site_file("vornmaps/map/map-dark.png")));
         test::write_file(w.local / "basemap" / "vornmaps" / "meta.json",
                          json::write(json::Value{{"dark", {{"etag", tag}, {"fetched", "2026-01-02"}}}}));
       },
       [](World& w) { EXPECT_TRUE(download_basemap_with_progress(w.env(), BasemapVariant::Dark, false)); },
       [](World& w) {
         EXPECT_EQ(w.last_status()["vornmaps/dark.png"], "done");
         auto reqs = w.sites->requests_to("vornmaps", "/map/map-dark.png");
         ASSERT_EQ(reqs.size(), 1u);
         EXPECT_FALSE(reqs[0].header("If-None-Match"));
         EXPECT_EQ(test::read_file(w.local / "basemap" / "vornmaps" / "dark.png"),
                   test::read_file(w.site_file("vornmaps/map/map-dark.png")));
         auto meta = json::parse(test::read_file(w.local / "basemap" / "vornmaps" / "meta.json")).value();
         const std::string tag = test::etag_of(test::read_file(w.site_file("vornmaps/map/map-dark.png")));
         // The tag is the same as before, but the date has moved from 2026-01-02 to the day of the
         // fixed clock, so the entry was written anew by this download.
         EXPECT_EQ(meta, (json::Value{{"dark", {{"etag", tag}, {"fetched", "2026-06-15"}}}}));
       }},
      {"ETag 304 on a forced refresh",
       [](World& w) {
         // Unlike the scenario before, the image is on disk here, so a 304 answer leaves something
         // to use and the stored ETag may be sent.
         w.install_everything();
         const std::string tag = test::etag_of(test::read_file(w.site_file("vornmaps/map/map-light.png")));
         test::write_file(w.local / "basemap" / "vornmaps" / "meta.json",
                          json::write(json::Value{{"light", {{"etag", tag}, {"fetched", "2026-01-02"}}}}));
       },
       [](World& w) { EXPECT_TRUE(download_basemap_with_progress(w.env(), BasemapVariant::Light, true)); },
       [](World& w) {
         EXPECT_EQ(w.last_status()["vornmaps/light.png"], "skipped");
         auto reqs = w.sites->requests_to("vornmaps", "/map/map-light.png");
         ASSERT_EQ(reqs.size(), 1u);
         EXPECT_EQ(reqs[0].header("If-None-Match"),
                   test::etag_of(test::read_file(w.site_file("vornmaps/map/map-light.png"))));
         EXPECT_EQ(test::read_file(w.local / "basemap" / "vornmaps" / "light.png"),
                   test::read_file(w.site_file("vornmaps/map/map-light.png")));
         // The 304 leaves the stored entry alone: the old date remains, although the clock of the
         // run says 2026-06-15.
         EXPECT_NE(test::read_file(w.local / "basemap" / "vornmaps" / "meta.json").find("2026-01-02"),
                   std::string::npos);
       }},
      {"a chunk named three times is asked for once", nullptr,
       [](World& w) {
         // The scrape is called directly with its own client, so the request counts below belong
         // to it and not to a whole run.
         auto client = make_site_client(w.env());
         ASSERT_TRUE(client);
         auto got = fetch_sightings(*client, w.env(), false);
         ASSERT_TRUE(got) << got.error();
         EXPECT_TRUE(*got);
       },
       [](World& w) {
         // Names are made distinct before the requests start. The entry chunk and the chunk with
         // the records are asked for once each, and it is the second that ends up in the cache.
         EXPECT_EQ(w.sites->requests_to("vornmaps", "/_nuxt/entry.Bq1x.js").size(), 1u);
         EXPECT_EQ(w.sites->requests_to("vornmaps", "/_nuxt/map-view_9z.js").size(), 1u);
         EXPECT_EQ(test::read_file(w.local / "cache" / "vornmaps-sightings.js"),
                   test::read_file(w.site_file("vornmaps/_nuxt/map-view_9z.js")));
       }},
      {"chunks below the record threshold",
       [](World& w) { test::write_file(w.site_file("vornmaps/_nuxt/map-view_9z.js"), test::sightings_chunk(19)); },
       [](World& w) {
         // The site's chunk now has 19 records, one short of the 20 at which count_sightings stops
         // counting, so it is refused and nothing is stored. The chunks with 25 records in other
         // scenarios pass.
         auto client = make_site_client(w.env());
         auto got = fetch_sightings(*client, w.env(), true);
         ASSERT_FALSE(got);
         EXPECT_EQ(got.error(), "no vornmaps chunk carries sighting records (site layout changed?)");
       },
       [](World& w) { EXPECT_FALSE(fs::exists(w.local / "cache" / "vornmaps-sightings.js")); }},
      {"the 41st distinct chunk is never asked for",
       [](World& w) {
         std::string page;
         // Names c0 to c40, which makes 41 distinct chunks. No files exist for c0 to c39, so those
         // requests fail and the search goes on to the next name.
         for (int i = 0; i < 41; ++i) page += "<script src=\"/_nuxt/c" + std::to_string(i) + ".js\"></script>";
         test::write_file(w.site_file("vornmaps/index.html"), page);
         // The records are in the last chunk alone, so a scrape that went past 40 chunks would
         // succeed and fail this test.
         test::write_file(w.site_file("vornmaps/_nuxt/c40.js"), test::sightings_chunk(25));
       },
       [](World& w) {
         auto client = make_site_client(w.env());
         EXPECT_FALSE(fetch_sightings(*client, w.env(), true));
       },
       [](World& w) {
         EXPECT_EQ(w.sites->requests("vornmaps").size(), 41u);  // the home page and 40 chunks
         EXPECT_TRUE(w.sites->requests_to("vornmaps", "/_nuxt/c40.js").empty());
       }},
      {"bytes that are not UTF-8 in the home page and the chunk hide no sightings",
       [](World& w) {
         // Stray bytes stand before and after the chunk's name, and below before and after the
         // records, so a search that stopped at the first invalid byte would find nothing.
         test::write_file(w.site_file("vornmaps/index.html"), "<p>\xff</p><script src=\"/_nuxt/a.js\">\xc3</script>");
         test::write_file(w.site_file("vornmaps/_nuxt/a.js"), "/*\xe9t\xe9*/" + test::sightings_chunk(25) + "\xff");
       },
       [](World& w) {
         auto client = make_site_client(w.env());
         auto got = fetch_sightings(*client, w.env(), true);
         ASSERT_TRUE(got) << got.error();
         EXPECT_TRUE(*got);
       },
       [](World& w) {
         EXPECT_EQ(w.sites->requests_to("vornmaps", "/_nuxt/a.js").size(), 1u);
         // Stored as received, byte for byte.
         EXPECT_EQ(test::read_file(w.local / "cache" / "vornmaps-sightings.js"),
                   test::read_file(w.site_file("vornmaps/_nuxt/a.js")));
       }},
      {"a wrong image size keeps the old image",
       [](World& w) {
         // The refused image must not replace this one. The size is checked before the new file
         // takes the final name.
         test::write_file(w.local / "basemap" / "vornmaps" / "light.png", "old image");
         w.sites->set_wrong_image_size(true);
       },
       [](World& w) {
         auto got = download_basemap_with_progress(w.env(), BasemapVariant::Light, true);
         ASSERT_FALSE(got);
         EXPECT_EQ(got.error(),
                   "unexpected image size 2048x2048 (want 2500x2500) — upstream re-export would need a new calibration");
       },
       [](World& w) {
         EXPECT_EQ(w.last_status()["vornmaps/light.png"], "error");
         EXPECT_EQ(test::read_file(w.local / "basemap" / "vornmaps" / "light.png"), "old image");
         EXPECT_FALSE(fs::exists(w.local / "basemap" / "vornmaps" / "light.png.tmp"));
         // An entry written here would pair the refused image's ETag with the old image on disk,
         // and a later conditional request could then be answered with 304.
         EXPECT_FALSE(fs::exists(w.local / "basemap" / "vornmaps" / "meta.json"));
       }},
      {"an old version 3 document is upgraded at start-up",
       [](World& w) {
         // The cache holds what the upgrade needs, so it can rebuild the document without the
         // network; the check confirms this by counting zero requests.
         fs::copy(test::fixture_cache_dir(), w.local / "cache", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
         test::write_file(w.local / "pois_gateway.json", R"({"version":3,"layers":{}})");
       },
       [](World& w) {
         // Created before the call, because the upgrade reports its success through the log and
         // sends no event.
         test::LogRecorder log;
         // The same fixed time that World::env() gives to the runs, whose document is compared
         // with the same golden file.
         upgrade_pois_cache(w.local, w.env().sites, 1781524800000);
         EXPECT_EQ(log.messages(log::Level::Info, kTarget), std::vector<std::string>{"pois upgraded to version 4 from cache"});
       },
       [](World& w) {
         EXPECT_EQ(test::read_file(w.local / "pois_gateway.json"), test::read_file(test::golden_dir() / "pois_gateway.json"));
         EXPECT_EQ(w.sites->total_requests(), 0u);
       }},
      {"a top-up with the tiles missing says nothing of them",
       [](World& w) {
         // The starting point is a current document with empty layers, a cache without the
         // sightings chunk, and no freshwater image or tiles. The top-up has to bring the first
         // two and put them into the document.
         fs::copy(test::fixture_cache_dir(), w.local / "cache", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
         fs::remove(w.local / "cache" / "vornmaps-sightings.js");
         test::write_file(w.local / "pois_gateway.json", R"({"version":4,"layers":{}})");
       },
       [](World& w) { map_topup_thread(w.env(), true, true); },
       [](World& w) {
         // Neither a failure (nothing failed: the first-run screen would say so) nor a map
         // without its tiles; the run that brings the tiles tells the pages.
         EXPECT_TRUE(w.finished().empty());
         EXPECT_TRUE(w.named(events::kFetchProgress).empty());
         EXPECT_TRUE(fs::exists(w.local / "basemap" / "vornmaps" / "freshwater.png"));
         // The old document had no layers, so an "animal" entry shows that it was rebuilt with the
         // fetched sightings.
         EXPECT_NE(test::read_file(w.local / "pois_gateway.json").find("\"animal\""), std::string::npos);
       }},
      {"a top-up with the tiles present and the site down sends nothing",
       [](World& w) {
         w.install_everything();
         // Both files a top-up brings are removed, so it has to turn to the site, which is down.
         fs::remove(w.local / "cache" / "vornmaps-sightings.js");
         fs::remove(w.local / "basemap" / "vornmaps" / "freshwater.png");
         test::write_file(w.local / "pois_gateway.json", R"({"version":4,"layers":{}})");
         w.sites->set_down(true);
       },
       [](World& w) {
         test::LogRecorder log;
         map_topup_thread(w.env(), true, true);
         // The failures stay in the log as two info messages, and the pages get no event about
         // them.
         EXPECT_EQ(log.messages(log::Level::Info, kTarget).size(), 2u);
       },
       [](World& w) { EXPECT_TRUE(w.events.empty()); }},
      {"a client that cannot be built still ends the run",
       [](World& w) { w.ca_file = w.dir.path() / "no-such-ca.pem"; },
       [](World& w) {
         FetchFinished got = fetch_all(w.env(), true);
         EXPECT_FALSE(got.ok);
         // The client is built before the first job, so the failure is returned in error and no
         // progress row or request comes before it.
         ASSERT_TRUE(got.error);
       },
       [](World& w) {
         EXPECT_TRUE(w.named(events::kFetchProgress).empty());
         ASSERT_EQ(w.finished().size(), 1u);
         EXPECT_EQ(w.finished()[0]["ok"], false);
         EXPECT_EQ(w.finished()[0]["basemapOk"], false);
         // The finished event carries the cause, and the path in it tells which file could not be
         // read.
         EXPECT_NE(w.finished()[0]["error"].get<std::string>().find("no-such-ca.pem"), std::string::npos);
         EXPECT_EQ(w.sites->total_requests(), 0u);
       }},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    // Each scenario gets new sites and folders, because many of them delete or rewrite site files
    // or switch the server into a failing mode.
    World w;
    // Calling an empty std::function throws, so a null arrange is passed over.
    if (s.arrange) s.arrange(w);
    s.act(w);
    s.check(w);
  }
}

// Runs exclude one another: the second waits until the first has sent its finished event. The
// order of the recorded events proves it.
TEST(MapDataFetch, OverlappingRunsFollowEachOther) {
  World w;
  // Slow answers keep the first run busy long enough for the second to be started while it is
  // under way.
  w.sites->set_slow(20ms);
  FetchEnv env = w.env();
  std::thread first([&] { (void)fetch_all(env, false); });
  // Waiting for a first row makes sure the unforced run is the one in front, which the
  // expectations below depend on.
  ASSERT_TRUE(eventually([&] { return !w.named(events::kFetchProgress).empty(); }, 5s));
  std::thread second([&] { (void)fetch_all(env, true); });
  first.join();
  second.join();
  std::vector<Event> all;
  {
    std::lock_guard lock(w.mu);
    all = w.events;
  }
  // The second run's rows all come after the first run's finished event.
  size_t first_end = 0;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].name == events::kFetchFinished) {
      first_end = i;
      break;
    }
  // Index 0 would mean that no finished event was found, as first_end starts at 0, or that the run
  // ended without a single row.
  ASSERT_GT(first_end, 0u);
  EXPECT_EQ(all[first_end + 1].payload["file"], "minimap.webp");
  EXPECT_EQ(all[first_end + 1].payload["status"], "downloading");
  EXPECT_EQ(w.finished().size(), 2u);
  // The forced second run asked for the tiles again although the first had written them.
  EXPECT_EQ(w.sites->requests_to("quarlen", kTile1).size(), 2u);
}

TEST(MapDataFetch, TheRunningModuleReachesTheDownloads) {
  World w;
  // Takes the path the program takes: the module supplies a MapDownloads client, and the calls
  // below go through it to the real downloads.
  commands::Module m = running_module(w.env());
  auto* downloads = m.clients.find<MapDownloads>();
  ASSERT_TRUE(downloads);
  // The basemap a user selects for the first time is downloaded, without a refresh of others.
  ASSERT_TRUE(downloads->download(BasemapVariant::Dark));
  EXPECT_EQ(test::read_file(w.local / "basemap" / "vornmaps" / "dark.png"),
            test::read_file(w.site_file("vornmaps/map/map-dark.png")));
  // The whole map is compared, so a row for any other file would fail the test.
  EXPECT_EQ(w.last_status(), (std::map<std::string, std::string>{{"vornmaps/dark.png", "done"}}));
  downloads->fetch(false);
  ASSERT_EQ(w.finished().size(), 1u);
  EXPECT_EQ(w.finished()[0], finished_record(true, true, true));
  EXPECT_EQ(w.last_status()["vornmaps/dark.png"], "skipped");  // present, force off: no request
  // The single request is that of the earlier download; the unforced run that followed added none.
  EXPECT_EQ(w.sites->requests_to("vornmaps", "/map/map-dark.png").size(), 1u);
}

// A map site's answer that inflates past the map data's cap fails its job, as any other
// failed download does: the row says why, nothing is written and the run still ends.
TEST(MapDataFetch, AnAnswerPastTheMapDataCapFailsItsJob) {
  World w;
  test::HttpServer myvornmap;
  // The body inflates to one byte more than the cap, the smallest answer that must be refused,
  // while the compressed bytes sent stay small.
  test::Reply bomb = test::Reply::text(200, test::gzip_of_zeros(net::answer_cap(net::AnswerKind::MapData) + 1),
                                       "application/javascript");
  // This header makes the client inflate the body, so the cap has to hold for the inflated size
  // and not for the bytes received.
  bomb.headers.push_back({"Content-Encoding", "gzip"});
  myvornmap.route("GET", "/map-data.js", bomb);
  FetchEnv env = w.env();
  // Only this site's address is replaced. The others stay healthy, which lets the test check that
  // their files still arrive.
  env.sites.myvornmap = myvornmap.base_url();
  EXPECT_FALSE(fetch_all(env, false).ok);
  auto rows = w.named(events::kFetchProgress);
  auto row = std::find_if(rows.rbegin(), rows.rend(), [](const Event& e) { return e.payload["file"] == "map-data.js"; });
  ASSERT_NE(row, rows.rend());
  EXPECT_EQ(row->payload["status"], "error");
  // The number is 64 MiB, or 64 * 1024 * 1024, written out so that a changed cap is noticed here.
  EXPECT_EQ(row->payload["error"], "answer larger than 67108864 bytes");
  EXPECT_FALSE(fs::exists(w.local / "cache" / "map-data.js"));
  EXPECT_FALSE(fs::exists(w.local / "cache" / "map-data.js.tmp"));
  EXPECT_EQ(w.finished().size(), 1u);
  EXPECT_EQ(w.last_status()["fullmap.webp"], "done");
}

TEST(MapDataFetch, PngHeaderAndChunkDiscovery) {
  EXPECT_EQ(png_size(test::png_image(3, 2)), (std::pair<uint32_t, uint32_t>{3, 2}));
  EXPECT_FALSE(png_size("<html>not an image</html>"));
  // The width and height end at byte 24 of a PNG: 8 bytes of signature, 4 of length, 4 of type,
  // then 4 for each size. With 23 bytes the height is incomplete and no size is given.
  EXPECT_FALSE(png_size(test::png_image(3, 2).substr(0, 23)));
  // Names come back in order of first appearance and without a leading slash. The second x.js is
  // dropped as a repeat, and bad!.js does not match because of the exclamation mark.
  EXPECT_EQ(chunk_paths("a _nuxt/x.js b _nuxt/y-1.js _nuxt/x.js /_nuxt/z_2.js _nuxt/bad!.js"),
            (std::vector<std::string>{"_nuxt/x.js", "_nuxt/y-1.js", "_nuxt/z_2.js"}));
  // Covers a lone 0xff, a lead byte without its continuation and an encoded surrogate; none of
  // them may hide or change the names nearby.
  EXPECT_EQ(chunk_paths("\xff _nuxt/x.js \xc3\xa9\xc3 _nuxt/y.js\xed\xa0\x80"),
            (std::vector<std::string>{"_nuxt/x.js", "_nuxt/y.js"}));
  // Counting stops at 20: a chunk of 25 records gives 20 and one of 19 gives 19, so the result
  // tells whether there are enough, not how many there are.
  EXPECT_EQ(count_sightings(test::sightings_chunk(25)), 20u);
  EXPECT_EQ(count_sightings(test::sightings_chunk(19)), 19u);
  EXPECT_EQ(count_sightings(test::sightings_chunk(25) + "\xff"), 20u);
  EXPECT_EQ(count_sightings("\xc0" + test::sightings_chunk(19)), 19u);
}

// Repeated names are dropped through a set: a home page naming tens of thousands of chunks
// costs one pass, not a comparison with every name kept so far.
TEST(MapDataFetch, ChunkNamesOfAHugeHomePageAreCollectedInOnePass) {
  constexpr int kNames = 60000;
  std::string page;
  for (int i = 0; i < kNames; ++i) page += "<link href=\"/_nuxt/c" + std::to_string(i) + ".js\">";
  // Repeats the very first name at the end, so the set must still know it after 60000 others: the
  // result has 60000 names, not 60001, and ends with c59999.
  page += "<script src=\"/_nuxt/c0.js\"></script>";
  auto start = std::chrono::steady_clock::now();
  std::vector<std::string> paths = chunk_paths(page);
  auto spent = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(paths.size(), size_t{kNames});
  EXPECT_EQ(paths.front(), "_nuxt/c0.js");
  EXPECT_EQ(paths.back(), "_nuxt/c" + std::to_string(kNames - 1) + ".js");
  // Comparing each name with those kept so far would take about 1.8 billion string comparisons for
  // 60000 names, so the limit separates the two methods with room for a slow machine.
  EXPECT_LT(spent, 2s) << std::chrono::duration_cast<std::chrono::milliseconds>(spent).count() << " ms";
}

// A write that stops part-way (here: the file-size limit; on a machine, a full disk) leaves
// the older copy as it was and nothing beside it, for the point files and the sighting chunk.
TEST(MapDataFetch, AWriteCutShortKeepsTheOlderCopy) {
  // The two kinds of file are downloaded by different functions, so each case brings its own call.
  // Both pass force, as the older copy would otherwise be a reason to skip.
  struct Case {
    const char* what;
    fs::path local_rel;
    std::function<std::expected<bool, std::string>(World&, const SiteClient&)> download;
  };
  const Case cases[] = {
      {"a point file", "cache/map-data.js",
       [](World& w, const SiteClient& c) {
         return download_file(c, w.sites->myvornmap_url() + "/map-data.js", w.local / "cache" / "map-data.js", true);
       }},
      {"the sighting chunk", "cache/vornmaps-sightings.js",
       [](World& w, const SiteClient& c) { return fetch_sightings(c, w.env(), true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    test::write_file(w.local / c.local_rel, "older copy");
    auto client = make_site_client(w.env());
    // The client is built before the limit is set, so the limit affects the download and not the
    // preparation.
    ASSERT_TRUE(client);
    // A default-constructed expected holds a value, so the check for an error below passes only if
    // the download itself returned one.
    std::expected<bool, std::string> got;
    {
      // The limit applies to the whole process, so the block ends it right after the download,
      // before the test writes or reports anything else.
      FileSizeLimit limit(256);  // below every body the sites send here
      got = c.download(w, *client);
    }
    EXPECT_FALSE(got);
    EXPECT_EQ(test::read_file(w.local / c.local_rel), "older copy");
    std::vector<fs::path> left = w.local_files();
    // Exactly one file may be left, which also rules out a temporary file with the first 256
    // bytes.
    EXPECT_EQ(left, std::vector<fs::path>{c.local_rel});
  }
}

// A basemap switch downloads its image while a run is still on its way, and the two
// downloads keep each other's meta entries.
TEST(MapDataFetch, ABasemapSwitchDoesNotWaitForARun) {
  World w;
  w.install_everything();  // the light basemap is on disk, so a forced run refreshes it last
  // The server keeps this request unanswered until release_held, which stops the run at a known
  // point, with its finished event still to come.
  w.sites->hold("/map/map-light.png");
  FetchEnv env = w.env();
  std::thread run([&] { (void)fetch_all(env, true); });
  // The switch must start while the run is really held, so the test first waits until the request
  // has reached the server.
  ASSERT_TRUE(eventually([&] { return !w.sites->requests_to("vornmaps", "/map/map-light.png").empty(); }, 5s));

  auto switched = download_basemap_with_progress(env, BasemapVariant::Dark, false);
  // Read before the release. Had the switch waited for the run, the held request would have had to
  // time out first, and the run's finished event would already be here.
  const bool run_ended_first = !w.finished().empty();
  // Must come before the join, which would otherwise wait for a run whose last request is still
  // held.
  w.sites->release_held();
  run.join();

  ASSERT_TRUE(switched) << switched.error();
  EXPECT_FALSE(run_ended_first);
  EXPECT_EQ(test::read_file(w.local / "basemap" / "vornmaps" / "dark.png"),
            test::read_file(w.site_file("vornmaps/map/map-dark.png")));
  ASSERT_EQ(w.finished().size(), 1u);
  auto meta = json::parse(test::read_file(w.local / "basemap" / "vornmaps" / "meta.json")).value();
  // Both downloads rewrite the same meta.json, so one that wrote back a copy read too early would
  // lose the other's entry.
  EXPECT_TRUE(meta.contains("light")) << meta;
  EXPECT_TRUE(meta.contains("dark")) << meta;
}

// At a start with the document but not the tiles, the top-up and the first-run download
// overlap: the run is not held back by the top-up, and no finished event reports the tiles
// missing while the run is bringing them.
TEST(MapDataFetch, ATopUpBesideTheFirstRunReportsTheTilesTheRunLeft) {
  World w;
  // Prepares a start with a document and cached data but without tiles and sightings, so the
  // top-up and the run both have work and both want the same chunk.
  fs::copy(test::fixture_cache_dir(), w.local / "cache", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::remove(w.local / "cache" / "vornmaps-sightings.js");
  test::write_file(w.local / "pois_gateway.json", R"({"version":4,"layers":{}})");
  w.sites->hold("/");  // the top-up's first request: its sighting scrape is under way
  FetchEnv env = w.env();
  std::thread topup([&] { map_topup_thread(env, true, true); });
  // Makes sure the scrape belongs to the top-up: the run is started only after the top-up's
  // request for the home page has arrived.
  ASSERT_TRUE(eventually([&] { return !w.sites->requests_to("vornmaps", "/").empty(); }, 5s));
  std::thread run([&] { (void)fetch_all(env, false); });
  // The run gets on with its own files meanwhile, up to the chunk the top-up is writing.
  const bool run_went_on = eventually([&] { return w.last_status().count("vornmaps-sightings.js") > 0; }, 2500ms);
  w.sites->release_held();
  topup.join();
  run.join();

  EXPECT_TRUE(run_went_on);
  std::vector<json::Value> finished = w.finished();
  // The number of finished events is left open, since the top-up may report too; what counts is
  // what they say.
  ASSERT_FALSE(finished.empty());
  // A top-up that judged the tiles before the run had brought them would send false here.
  for (const json::Value& f : finished) EXPECT_EQ(f["basemapOk"], true) << f;
  EXPECT_EQ(finished.back(), finished_record(true, true, true));
  EXPECT_EQ(w.sites->requests_to("vornmaps", "/").size(), 1u);  // the chunk was scraped once
  // The rebuilt document must contain the sightings of the single scrape, whichever of the two
  // threads wrote it last.
  EXPECT_NE(test::read_file(w.local / "pois_gateway.json").find("\"animal\""), std::string::npos);
}

}  // namespace
}  // namespace vo::mapdata
