#pragma once
// The downloads of the map data: the basemap tiles and point files of the map sites, the
// sighting chunk and the water layer of the vornmaps site, and its two basemap images. Each
// file goes out as a "fetch://progress" row; a whole run ends with one "fetch://finished".
//
// Every download is held in memory, then written beside its destination as ".tmp" and
// renamed into place, so a cut or refused transfer never leaves a partial file that a later
// run would count as present.
//
// Runs are serialised by one process-wide run lock (a run asked for while another is in
// progress waits for it, so a forced re-download is never dropped). Each download holds only
// the lock of the file it writes, so a basemap switch or the top-up never waits behind a whole
// run, only behind a download of the same file. The parse run's own lock is taken inside
// them, never the other way round.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/commands/clients.h"
#include "src/mapdata/documents.h"
#include "src/net/http.h"

namespace vo::mapdata {

inline constexpr std::string_view kSiteUserAgent = "vaelmor-overlay/2.0 (personal use; contact via github)";
inline constexpr std::chrono::milliseconds kSiteTimeout{90000};
inline constexpr std::string_view kFetchLogTarget = "vaelmor_overlay_lib::fetch";

// The side of the vornmaps basemap images fixed by their built-in calibration.
inline constexpr uint32_t kVornmapsImageSide = 2500;
// Chunks of the vornmaps home page tried at most, and the records that make one qualify.
inline constexpr size_t kMaxChunks = 40;
inline constexpr size_t kSightingThreshold = 20;

enum class BasemapVariant { Light, Dark };

struct FetchProgress {
  std::string file;
  size_t index = 0;
  size_t total = 1;
  std::string status;  // "downloading", "done", "skipped", "error"
  std::optional<std::string> error;
};

struct FetchFinished {
  bool ok = false;
  bool basemap_ok = false;
  bool pois_ok = false;
  std::optional<std::string> error;
};

// The event payloads, in their declared member order.
std::string write_progress(const FetchProgress& p);
std::string write_finished(const FetchFinished& f);

using EmitEvent = std::function<void(std::string_view name, const std::string& payload)>;

// What the downloads need of the program.
struct FetchEnv {
  std::filesystem::path local_data_dir;
  MapSites sites;
  EmitEvent emit;  // a failed emit is ignored
  // An extra CA file for the sites (else VAELMOR_CA_FILE); one that cannot be read means the
  // client cannot be built.
  std::optional<std::filesystem::path> ca_file;
  std::chrono::milliseconds timeout = kSiteTimeout;
  std::function<int64_t()> now_unix_millis;  // empty: the system clock
};

// The environment of the running program: the sites of the environment variables.
FetchEnv fetch_env_from_environment(std::filesystem::path local_data_dir, EmitEvent emit);

// The HTTP client of one run: the sites' User-Agent, time-out and CA file.
struct SiteClient {
  std::optional<std::filesystem::path> ca_file;
  std::chrono::milliseconds timeout = kSiteTimeout;
};
std::expected<SiteClient, std::string> make_site_client(const FetchEnv& env);

// A GET with the client; a transport failure or a status of 400 and above is the error text.
// `not_modified_ok` lets a 304 through as an answer.
std::expected<net::Response, std::string> site_get(const SiteClient& client, const std::string& url,
                                                   net::Headers extra = {}, bool not_modified_ok = false);

// True when downloaded and written, false when `dest` exists and `force` is off.
std::expected<bool, std::string> download_file(const SiteClient& client, const std::string& url,
                                               const std::filesystem::path& dest, bool force);

// The script chunk paths a home page names ("_nuxt/....js"), each once, in the order of
// their first appearance. Bytes that are not UTF-8 are read as U+FFFD.
std::vector<std::string> chunk_paths(std::string_view home_page);
// Sighting records in a chunk, counting stops at `limit`. Bytes that are not UTF-8 are read
// as U+FFFD; the chunk itself is stored as received.
size_t count_sightings(std::string_view chunk, size_t limit = kSightingThreshold);

// Finds the vornmaps chunk with the sightings and stores it in cache\vornmaps-sightings.js.
std::expected<bool, std::string> fetch_sightings(const SiteClient& client, const FetchEnv& env, bool force);

enum class BasemapOutcome { Downloaded, NotModified, Present };

std::filesystem::path basemap_meta_path(const FetchEnv& env);
std::filesystem::path basemap_image_path(const FetchEnv& env, BasemapVariant variant);
// The width and height of a PNG header, or none when the bytes are not a PNG.
std::optional<std::pair<uint32_t, uint32_t>> png_size(std::string_view bytes);

std::expected<BasemapOutcome, std::string> download_basemap(const SiteClient& client, const FetchEnv& env,
                                                            BasemapVariant variant, bool force);
// With a client of its own and the progress rows of "vornmaps/light.png" or ".../dark.png"
// (for `set_basemap_source` and the refresh of a run).
std::expected<void, std::string> download_basemap_with_progress(const FetchEnv& env, BasemapVariant variant,
                                                                bool force);

// One whole run; emits its rows and the finished event, and returns that event.
FetchFinished fetch_all(const FetchEnv& env, bool force);

// Whether both quarlen tiles are on disk.
bool basemap_tiles_present(const std::filesystem::path& local_data_dir);

// Starts the top-up thread when the sighting chunk or the water layer is missing and a point
// document exists. Returns whether a thread was started.
bool start_map_topup(const FetchEnv& env);
// The top-up itself (the thread's body): fetches the missing files, rebuilds the document
// after a new sighting chunk and, once a download run under way has ended, tells the pages by
// one "fetch://finished" when the basemap tiles are there (nothing when they are not).
void map_topup_thread(const FetchEnv& env, bool sightings_missing, bool water_missing);

}  // namespace vo::mapdata
