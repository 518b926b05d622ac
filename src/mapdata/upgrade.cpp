/*
 * Decides at start-up whether the point document has to be rebuilt from cached files. The shorter
 * overload supplies the sites and clock, and the longer one checks the document, then the cache,
 * and only then runs the parse.
 */
#include "src/mapdata/upgrade.h"

#include <chrono>
#include <system_error>

#include "src/base/fs.h"
#include "src/base/log.h"
#include "src/mapdata/parse_run.h"

namespace vo::mapdata {

namespace fs = std::filesystem;

namespace {

// The map-data acquisition steps (downloads, upgrade, top-up) log under one target.
constexpr std::string_view kLogTarget = "vaelmor_overlay_lib::fetch";
// Read only by the log line; pois_document_current compares with its own literal 3, so a version
// change touches both.
constexpr int kCurrentVersion = 4;

bool can_be_found(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) && !ec;
}

}  // namespace

bool pois_document_current(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc || !doc->is_object()) return false;
  auto version = doc->find("version");
  if (version == doc->end()) return false;
  // Unsigned is tested first so that values beyond the signed range compare correctly. Version 4
  // passes, while 3, -1, "4" and 4.0 do not.
  if (version->is_number_unsigned()) return version->get<uint64_t>() > 3;
  if (version->is_number_integer()) return version->get<int64_t>() > 3;
  return false;
}

void upgrade_pois_cache(const fs::path& local_data_dir, const MapSites& sites, int64_t now_unix_millis) {
  // A failed read falls through to the cache check, just like an outdated document.
  if (auto text = read_file(local_data_dir / "pois_gateway.json"); text && pois_document_current(*text)) return;
  const fs::path cache = local_data_dir / "cache";
  for (const char* name : {"map-data.js", "map-ai-spawn-zones.js", "data_1.txt"})
    if (!can_be_found(cache / name)) return;
  if (auto done = parse_map_data({local_data_dir, sites, now_unix_millis}); done) {
    VO_INFO(kLogTarget, "pois upgraded to version {} from cache", kCurrentVersion);
  } else {
    VO_WARN(kLogTarget, "pois upgrade failed: {}", done.error());
  }
}

void upgrade_pois_cache(const fs::path& local_data_dir) {
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  upgrade_pois_cache(local_data_dir, map_sites_from_environment(), now.count());
}

}  // namespace vo::mapdata
