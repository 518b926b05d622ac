/*
 * Brings map files from three web sites into the local data folder and has the point document
 * rebuilt from them. A full run works through the files under the run lock, reports each as
 * progress rows, then parses and sends one finished event. The top-up thread fetches just the
 * sightings and the water layer when they are missing. Both use the same download functions, which
 * lock their destination, check for it, fetch into memory and write atomically. Locks are taken in
 * the order run, downloaded file, meta.json; another order could deadlock.
 */
#include "src/mapdata/fetch.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "src/app/event_names.h"
#include "src/base/fs.h"
#include "src/base/log.h"
#include "src/base/thread.h"
#include "src/base/time_text.h"
#include "src/mapdata/parse_run.h"
#include "src/mapdata/patterns.h"
#include "src/net/status_phrase.h"
#include "src/net/url.h"

namespace vo::mapdata {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = kFetchLogTarget;

// Held for a whole fetch_all run, so runs follow each other and a forced re-download asked
// for during a run is never dropped. Nothing else waits on it for a download.
std::mutex& run_lock() {
  static std::mutex lock;
  return lock;
}

// Every download holds the lock of the file it writes from its presence check to its rename,
// and nothing more: a basemap switch or a top-up waits at most for a download of that same
// file, never behind a whole run against a slow site.
std::unique_lock<std::mutex> lock_file(const fs::path& file) {
  // The registry lock covers just the map lookup and is released before the wait on the file's own
  // mutex; otherwise one slow download would hold up those of other files. Entries are not erased,
  // so the raw pointer stays valid after the registry is unlocked. The mutex is not recursive: a
  // thread that asks twice for the same file hangs.
  static std::mutex registry_lock;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::mutex* lock;
  {
    std::lock_guard guard(registry_lock);
    // The normalised path is the key, so "a/./b.png" and "a/b.png" share one mutex.
    auto& slot = locks[file.lexically_normal().string()];
    if (!slot) slot = std::make_unique<std::mutex>();
    lock = slot.get();
  }
  return std::unique_lock(*lock);
}

// Uses the error_code form, so nothing is thrown for a bad path. A status that cannot be read
// counts as missing, which leads to a download rather than to a skipped file.
bool metadata_readable(const fs::path& p) {
  std::error_code ec;
  fs::file_status st = fs::status(p, ec);
  return !ec && fs::exists(st);
}

// Milliseconds since the Unix epoch; an injected clock takes precedence over the system one.
int64_t now_millis(const FetchEnv& env) {
  if (env.now_unix_millis) return env.now_unix_millis();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void emit(const FetchEnv& env, std::string_view name, const std::string& payload) {
  if (env.emit) env.emit(name, payload);
}

// `index` counts from 0, so the last row of a six-file run carries index 5 and total 6.
void progress(const FetchEnv& env, std::string file, size_t index, size_t total, std::string status,
              std::optional<std::string> error = std::nullopt) {
  emit(env, events::kFetchProgress, write_progress({std::move(file), index, total, std::move(status), std::move(error)}));
}

std::expected<void, std::string> parse_run(const FetchEnv& env) {
  return parse_map_data({env.local_data_dir, env.sites, now_millis(env)});
}

std::string status_text(const net::Response& r) {
  // A reply may come without a reason phrase, as HTTP/2 replies do; the phrase then comes from the
  // status number.
  std::string reason = r.reason.empty() ? std::string(net::status_reason_phrase(r.status)) : r.reason;
  return fmt::format("HTTP status {} {} for url ({})", r.status, reason, r.url);
}

const Pattern& chunk_re() {
  // Compiled once, on first use. The match starts at "_nuxt/" without a leading slash, so whoever
  // builds the URL must add one, and the character class holds no "/", so scripts in deeper
  // folders do not match.
  static const Pattern re("CHUNK_RE", R"re(_nuxt/[A-Za-z0-9_.-]+\.js)re");
  return re;
}

std::string host_of(const std::string& base) {
  // Used for error text only, so a base that does not parse is shown as it stands instead of
  // failing.
  auto url = net::parse_url(base);
  return url ? url->host : base;
}

// These are the entry names inside meta.json; with a changed name the stored ETag is no longer
// found and the next forced refresh asks for the full image.
std::string_view variant_key(BasemapVariant v) { return v == BasemapVariant::Light ? "light" : "dark"; }
std::string variant_file(BasemapVariant v) { return v == BasemapVariant::Light ? "light.png" : "dark.png"; }

// The ETag when every byte is visible ASCII or a tab.
std::optional<std::string> usable_etag(const net::Response& r) {
  auto tag = r.header("ETag");
  if (!tag) return std::nullopt;
  // The tag is stored in meta.json and later sent back in a request header, so one holding a line
  // break or a byte above 126 is treated as no tag at all.
  for (unsigned char c : *tag)
    if (c != '\t' && (c < 32 || c > 126)) return std::nullopt;
  return std::string(*tag);
}

// Reads four bytes, highest first, without a bounds check: the caller must make sure that at + 4
// lies within the data. Bytes 00 00 09 C4 give 2500. The step through uint8_t keeps bytes from
// 0x80 up from being sign-extended.
uint32_t be32(std::string_view b, size_t at) {
  return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
         (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}

// A missing, broken or non-object file gives an empty object, so callers can look up and assign
// entries without further checks. A broken file is thus replaced at the next save by one holding
// just the new entry.
json::Value read_meta(const fs::path& path) {
  auto text = read_file(path);
  if (!text) return json::Value::object();
  auto doc = json::parse(*text);
  if (!doc || !doc->is_object()) return json::Value::object();
  return *doc;
}

// A single-file row of a run: "downloading", then the outcome; failures are logged.
void single_row(const FetchEnv& env, const std::string& label, const std::expected<bool, std::string>& got) {
  // `got` is already computed when this is entered, so the caller has to send the "downloading"
  // row before it starts the download.
  if (got) {
    progress(env, label, 0, 1, *got ? "done" : "skipped");
  } else {
    VO_WARN(kTarget, "fetch {} failed: {}", label, got.error());
    progress(env, label, 0, 1, "error", got.error());
  }
}

struct FetchJob {
  std::string file;
  std::string url;
  fs::path dest;
  bool force;
};

// The order here is the order of the rows. Only the two tiles follow `force`; the four text
// sources are always fetched again, so that each run parses current data. The ".webp" ending
// matters too: fetch_all uses it to tell a tile from a point file.
std::vector<FetchJob> download_list(const FetchEnv& env, bool force) {
  const std::string folder = map_folder_url(env.sites);
  const fs::path base = env.local_data_dir;
  std::vector<FetchJob> jobs;
  for (auto [tier, name] : {std::pair{1, "minimap"}, std::pair{3, "fullmap"}}) {
    std::string file = std::string(name) + ".webp";
    // Tier 1 is fetched from "base/1.webp" and stored as "basemap/minimap.webp"; tier 3 becomes
    // "fullmap.webp".
    jobs.push_back({file, fmt::format("{}/base/{}.webp", folder, tier), base / "basemap" / file, force});
  }
  jobs.push_back({"map-data.js", env.sites.myvornmap + "/map-data.js", base / "cache" / "map-data.js", true});
  jobs.push_back({"map-ai-spawn-zones.js", env.sites.myvornmap + "/map-ai-spawn-zones.js",
                  base / "cache" / "map-ai-spawn-zones.js", true});
  jobs.push_back({"data_1.txt", folder + "/data_1.txt", base / "cache" / "data_1.txt", true});
  jobs.push_back({"dat.txt", env.sites.quarlen + "/game/map/dat.txt", base / "cache" / "dat.txt", true});
  return jobs;
}

// The run, the top-up check and the top-up itself take both paths from here, so they test, lock
// and write the same file.
fs::path water_path(const FetchEnv& env) { return env.local_data_dir / "basemap" / "vornmaps" / "freshwater.png"; }
fs::path sightings_path(const FetchEnv& env) { return env.local_data_dir / "cache" / "vornmaps-sightings.js"; }

}  // namespace

// Keys go out in the order they are set, and `error` is among them even when there is none.
std::string write_progress(const FetchProgress& p) {
  json::Ordered o;
  o["file"] = p.file;
  o["index"] = p.index;
  o["total"] = p.total;
  o["status"] = p.status;
  o["error"] = json::or_null(p.error);
  return json::write(o);
}

std::string write_finished(const FetchFinished& f) {
  json::Ordered o;
  o["ok"] = f.ok;
  // The payload keys are camel case, unlike the member names, and are what listeners read.
  o["basemapOk"] = f.basemap_ok;
  o["poisOk"] = f.pois_ok;
  o["error"] = json::or_null(f.error);
  return json::write(o);
}

// Time-out, CA file and clock keep their defaults; the CA variable is read later, when a client is
// built.
FetchEnv fetch_env_from_environment(fs::path local_data_dir, EmitEvent emit) {
  FetchEnv env;
  env.local_data_dir = std::move(local_data_dir);
  env.sites = map_sites_from_environment();
  env.emit = std::move(emit);
  return env;
}

std::expected<SiteClient, std::string> make_site_client(const FetchEnv& env) {
  SiteClient client;
  client.timeout = env.timeout;
  client.ca_file = env.ca_file;
  // A path set in the environment struct wins over the variable, and an empty variable counts as
  // unset.
  if (!client.ca_file) {
    const char* named = std::getenv("VAELMOR_CA_FILE");
    if (named && *named) client.ca_file = fs::path(named);
  }
  if (client.ca_file) {
    // Opened only to see that it can be read. Failing here gives one clear error for the whole run
    // instead of the same one for each file.
    std::ifstream in(*client.ca_file, std::ios::binary);
    if (!in) return std::unexpected(fmt::format("cannot build the HTTP client: the CA file {} cannot be read",
                                                client.ca_file->string()));
  }
  return client;
}

std::expected<net::Response, std::string> site_get(const SiteClient& client, const std::string& url,
                                                   net::Headers extra, bool not_modified_ok) {
  net::Request req;
  req.url = url;
  req.headers.push_back({"User-Agent", std::string(kSiteUserAgent)});
  for (auto& h : extra) req.headers.push_back(std::move(h));
  req.timeout = client.timeout;
  req.ca_file = client.ca_file;
  // The body is held in memory, so its size is capped.
  req.max_body_bytes = net::answer_cap(net::AnswerKind::MapData);
  auto r = net::perform(req);
  if (!r) return std::unexpected(r.error());
  if (not_modified_ok && r->status == 304) return r;
  if (r->status >= 400) return std::unexpected(status_text(*r));
  return r;
}

// The old file is replaced only once the new body has arrived in full, so a failed forced download
// leaves the earlier copy in place. fetch_all counts on that when it decides whether a failure
// matters.
std::expected<bool, std::string> download_file(const SiteClient& client, const std::string& url, const fs::path& dest,
                                               bool force) {
  auto held = lock_file(dest);
  // Checked under the lock: a caller that waited for another download of this file finds it here
  // and skips its own.
  if (metadata_readable(dest) && !force) return false;
  std::error_code ec;
  if (dest.has_parent_path()) fs::create_directories(dest.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  auto r = site_get(client, url);
  if (!r) return std::unexpected(r.error());
  if (auto w = write_text_atomic(dest, r->body); !w) return std::unexpected(w.error());
  return true;
}

std::vector<std::string> chunk_paths(std::string_view home_page) {
  std::vector<std::string> paths;
  std::unordered_set<std::string> seen;
  scan(chunk_re(), scannable_text(home_page), [&](const Match& m) {
    std::string path(m.group(0));
    // The set drops repeats while the vector keeps page order, which decides which chunks are
    // tried first.
    if (seen.insert(path).second) paths.push_back(std::move(path));
    return true;
  });
  return paths;
}

size_t count_sightings(std::string_view chunk, size_t limit) {
  size_t n = 0;
  // The callback counts a match before it compares, so without this line a limit of 0 could return
  // 1.
  if (limit == 0) return 0;
  // Returning false ends the scan: with a limit of 20, a chunk of 500 records is read up to the
  // twentieth and gives 20.
  scan(sighting_re().re, scannable_text(chunk), [&](const Match&) { return ++n < limit; });
  return n;
}

// Chunk names are taken from the home page on each call, and chunks are tried in page order until
// one holds enough records. The file lock is held throughout, and an existing file is untouched
// unless a chunk qualifies.
std::expected<bool, std::string> fetch_sightings(const SiteClient& client, const FetchEnv& env, bool force) {
  const fs::path dest = sightings_path(env);
  auto held = lock_file(dest);
  if (metadata_readable(dest) && !force) return false;
  auto home = site_get(client, env.sites.vornmaps + "/");
  if (!home) return std::unexpected(home.error());
  std::vector<std::string> paths = chunk_paths(home->body);
  if (paths.empty())
    return std::unexpected("no /_nuxt/*.js chunks in " + host_of(env.sites.vornmaps) +
                           " homepage (site layout changed?)");
  if (paths.size() > kMaxChunks) paths.resize(kMaxChunks);
  for (const std::string& path : paths) {
    auto chunk = site_get(client, env.sites.vornmaps + "/" + path);
    // One chunk that cannot be fetched does not end the search, as a later one may hold the
    // records.
    if (!chunk) continue;
    if (count_sightings(chunk->body) < kSightingThreshold) continue;
    // Kept exactly as received.
    if (auto w = write_text_atomic(dest, chunk->body); !w) return std::unexpected(w.error());
    return true;
  }
  return std::unexpected(std::string("no vornmaps chunk carries sighting records (site layout changed?)"));
}

fs::path basemap_meta_path(const FetchEnv& env) { return env.local_data_dir / "basemap" / "vornmaps" / "meta.json"; }

fs::path basemap_image_path(const FetchEnv& env, BasemapVariant variant) {
  return env.local_data_dir / "basemap" / "vornmaps" / variant_file(variant);
}

std::optional<std::pair<uint32_t, uint32_t>> png_size(std::string_view b) {
  static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  // 24 bytes cover the signature, the first chunk's length and type, and the two sizes at offsets
  // 16 and 20, so both be32 reads stay in range.
  if (b.size() < 24 || b.substr(0, 8) != kSignature || b.substr(12, 4) != "IHDR") return std::nullopt;
  return std::pair{be32(b, 16), be32(b, 20)};
}

// With `force` on an image already stored, this asks the site whether it has changed and downloads
// it only then. The image is checked before anything is written, so a refused answer leaves the
// old image and its entry as they were.
std::expected<BasemapOutcome, std::string> download_basemap(const SiteClient& client, const FetchEnv& env,
                                                            BasemapVariant variant, bool force) {
  const fs::path path = basemap_image_path(env, variant);
  auto held = lock_file(path);
  const bool existed = metadata_readable(path);
  if (existed && !force) return BasemapOutcome::Present;
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  const std::string url =
      env.sites.vornmaps + (variant == BasemapVariant::Light ? "/map/map-light.png" : "/map/map-dark.png");
  const fs::path meta_path = basemap_meta_path(env);
  net::Headers extra;
  // The tag is sent only when the image is on disk; a 304 for a missing image would leave nothing
  // to show. A null tag is no string and also leads to a plain request.
  if (existed) {
    json::Value meta = read_meta(meta_path);
    auto entry = meta.find(std::string(variant_key(variant)));
    if (entry != meta.end() && entry->is_object()) {
      auto tag = entry->find("etag");
      if (tag != entry->end() && tag->is_string()) extra.push_back({"If-None-Match", tag->get<std::string>()});
    }
  }
  auto r = site_get(client, url, std::move(extra), true);
  if (!r) return std::unexpected(r.error());
  if (r->status == 304) return BasemapOutcome::NotModified;
  std::optional<std::string> etag = usable_etag(*r);
  auto size = png_size(r->body);
  if (!size) return std::unexpected(std::string("response is not a PNG"));
  if (size->first != kVornmapsImageSide || size->second != kVornmapsImageSide)
    return std::unexpected(fmt::format(
        "unexpected image size {}x{} (want {}x{}) — upstream re-export would need a new calibration", size->first,
        size->second, kVornmapsImageSide, kVornmapsImageSide));
  // The image goes first: were the new tag saved and the image write then to fail, the next
  // refresh would get a 304 and keep the old picture.
  if (auto w = write_text_atomic(path, r->body); !w) return std::unexpected(w.error());
  json::Value entry = json::Value::object();
  entry["etag"] = etag ? json::Value(*etag) : json::Value(nullptr);
  entry["fetched"] = local_time_format(now_millis(env), "%Y-%m-%d");
  // Both variants share the meta file, and the other one may have been written while this
  // image was on its way: it is read again under its own lock and changed in one entry only.
  auto meta_held = lock_file(meta_path);
  json::Value meta = read_meta(meta_path);
  meta[std::string(variant_key(variant))] = std::move(entry);
  // A failed save is only logged, since the new image is already in place.
  if (auto w = write_json_atomic(meta_path, meta); !w) VO_WARN(kTarget, "vornmaps meta.json save failed: {}", w.error());
  return BasemapOutcome::Downloaded;
}

std::expected<void, std::string> download_basemap_with_progress(const FetchEnv& env, BasemapVariant variant,
                                                                bool force) {
  auto client = make_site_client(env);
  if (!client) return std::unexpected(client.error());
  const std::string label = "vornmaps/" + variant_file(variant);
  progress(env, label, 0, 1, "downloading");
  // Present and NotModified both end as "skipped", because neither changed the image.
  auto got = download_basemap(*client, env, variant, force);
  if (!got) {
    VO_WARN(kTarget, "fetch {} failed: {}", label, got.error());
    progress(env, label, 0, 1, "error", got.error());
    return std::unexpected(got.error());
  }
  progress(env, label, 0, 1, *got == BasemapOutcome::Downloaded ? "done" : "skipped");
  return {};
}

// The names must match those download_list stores.
bool basemap_tiles_present(const fs::path& local_data_dir) {
  return metadata_readable(local_data_dir / "basemap" / "minimap.webp") &&
         metadata_readable(local_data_dir / "basemap" / "fullmap.webp");
}

// A failed file does not stop the run; the rest are still tried, and the result tells whether
// tiles and points are usable afterwards, not whether each download worked.
FetchFinished fetch_all(const FetchEnv& env, bool force) {
  std::lock_guard guard(run_lock());
  auto client = make_site_client(env);
  if (!client) {
    // Told to the pages as well: a screen waiting for the end of the run must not wait forever.
    FetchFinished failed{false, false, false, client.error()};
    VO_WARN(kTarget, "fetch failed: {}", client.error());
    emit(env, events::kFetchFinished, write_finished(failed));
    return failed;
  }

  bool basemap_flag = true;
  bool data_flag = true;
  const std::vector<FetchJob> jobs = download_list(env, force);
  for (size_t i = 0; i < jobs.size(); ++i) {
    const FetchJob& job = jobs[i];
    progress(env, job.file, i, jobs.size(), "downloading");
    auto got = download_file(*client, job.url, job.dest, job.force);
    if (got) {
      progress(env, job.file, i, jobs.size(), *got ? "done" : "skipped");
      continue;
    }
    VO_WARN(kTarget, "fetch {} failed: {}", job.file, got.error());
    // A failure counts only when no earlier copy is on disk. If fullmap.webp fails but an older
    // one is there, `basemap_ok` stays true and the row still says "error".
    if (!metadata_readable(job.dest)) {
      if (job.file.ends_with(".webp")) basemap_flag = false;
      else data_flag = false;
    }
    progress(env, job.file, i, jobs.size(), "error", got.error());
  }

  progress(env, "vornmaps-sightings.js", 0, 1, "downloading");
  // Sightings and water are extras: their failure shows in their rows but leaves both flags alone.
  // They come before the parse so that it can find a new chunk.
  single_row(env, "vornmaps-sightings.js", fetch_sightings(*client, env, force));

  progress(env, "vornmaps/freshwater.png", 0, 1, "downloading");
  single_row(env, "vornmaps/freshwater.png",
             download_file(*client, env.sites.vornmaps + "/layers/water.png", water_path(env), force));

  for (BasemapVariant v : {BasemapVariant::Light, BasemapVariant::Dark}) {
    // Only images already stored are refreshed; one that was never fetched is not downloaded here.
    if (metadata_readable(basemap_image_path(env, v))) (void)download_basemap_with_progress(env, v, force);
  }

  FetchFinished done;
  // The parse is skipped when a point file is missing altogether.
  done.pois_ok = data_flag && parse_run(env).has_value();
  done.basemap_ok = basemap_flag;
  done.ok = done.basemap_ok && done.pois_ok;
  emit(env, events::kFetchFinished, write_finished(done));
  return done;
}

bool start_map_topup(const FetchEnv& env) {
  const bool sightings_missing = !metadata_readable(sightings_path(env));
  const bool water_missing = !metadata_readable(water_path(env));
  if (!sightings_missing && !water_missing) return false;
  // Without a point document no run has completed its parse yet, and a run fetches these files
  // itself.
  if (!metadata_readable(env.local_data_dir / std::string(kPoiFileName))) return false;
  // The environment is captured by value because the thread may outlive the caller's copy.
  return spawn("map-topup", [env, sightings_missing, water_missing] {
    map_topup_thread(env, sightings_missing, water_missing);
  });
}

void map_topup_thread(const FetchEnv& env, bool sightings_missing, bool water_missing) {
  auto client = make_site_client(env);
  if (!client) return;
  bool rebuilt = false;
  if (sightings_missing) {
    auto got = fetch_sightings(*client, env, false);
    // A false result, meaning that another download stored the file meanwhile, also leads to a
    // parse.
    if (got) rebuilt = parse_run(env).has_value();
    else VO_INFO(kTarget, "vornmaps sightings top-up skipped: {}", got.error());
  }
  bool water = false;
  if (water_missing) {
    auto got = download_file(*client, env.sites.vornmaps + "/layers/water.png", water_path(env), false);
    if (got) water = true;
    else VO_INFO(kTarget, "vornmaps freshwater top-up skipped: {}", got.error());
  }
  // Nothing new was stored or rebuilt, so the pages have no reason to reload.
  if (!rebuilt && !water) return;
  // A download run under way tells the pages itself when it ends; the top-up speaks after it,
  // of the tiles as that run left them. Without the tiles it says nothing: the first-run
  // screen would show "failed" for a download that did not fail, or has not yet begun, and the
  // run that brings the tiles reloads the map anyway.
  { std::lock_guard after_run(run_lock()); }
  if (!basemap_tiles_present(env.local_data_dir)) return;
  FetchFinished done;
  done.basemap_ok = true;
  // Looked up again after the wait, since the run may have changed what is on disk.
  done.pois_ok = metadata_readable(env.local_data_dir / std::string(kPoiFileName));
  done.ok = done.pois_ok;
  emit(env, events::kFetchFinished, write_finished(done));
}

}  // namespace vo::mapdata
