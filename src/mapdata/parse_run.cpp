/*
 * Turns the cached site texts into the point document and its sources manifest. The run takes the
 * lock, reads its inputs, passes the texts to the pure builder, then writes the two files in turn.
 * The builder fills one layer per kind of item, and the migration layer draws on two of the texts.
 */
#include "src/mapdata/parse_run.h"

#include <mutex>

#include "src/base/fs.h"
#include "src/base/time_text.h"
#include "src/mapdata/ai_zones.h"
#include "src/mapdata/labels_routes.h"
#include "src/mapdata/points_zones.h"

namespace vo::mapdata {
namespace {

std::mutex& run_lock() {
  static std::mutex lock;
  return lock;
}

// Moves the items out of the map, so each name should be taken once. An absent block gives an
// empty list.
Items take_block(std::map<std::string, Items>& blocks, const char* name) {
  auto it = blocks.find(name);
  return it == blocks.end() ? Items{} : std::move(it->second);
}

}  // namespace

json::Value build_document_from_texts(std::string_view map_data, std::string_view ai_zones, std::string_view data_1,
                                      const std::string* sightings) {
  PoiLayers layers;
  UePoints points = collect_ue_points(map_data);
  layers.saltlick = std::move(points.saltrock);
  layers.mudwallow = std::move(points.mudwallow);

  std::map<std::string, Items> blocks = collect_zone_blocks(map_data);
  layers.sanctuary = take_block(blocks, "sanctuary");
  layers.patrol = take_block(blocks, "patrol");
  Items map_routes = take_block(blocks, "migration");

  // When the zones give no result, the food layer keeps its default and the other layers are still
  // built.
  if (auto food = parse_ai_zones(ai_zones)) layers.food = std::move(*food);

  layers.water = collect_text_labels(data_1, "water");
  layers.region = collect_text_labels(data_1, "area");
  layers.landmark = collect_text_labels(data_1, "land");
  // The routes taken from map_data go first, since the merge lets them win over a text entry with
  // the same key.
  layers.migration = merge_migration_zones(map_routes, collect_migration_entries(data_1));

  if (sightings) layers.animal = collect_sightings(*sightings);
  return build_poi_document(std::move(layers));
}

std::expected<void, std::string> parse_map_data(const ParseRunInput& input) {
  // Held until return, so it covers the reads and both writes; a second run cannot mix its output
  // with this one's.
  std::lock_guard guard(run_lock());
  const std::filesystem::path cache = input.local_data_dir / "cache";
  auto map_data = read_cache_file(cache, "map-data.js");
  if (!map_data) return std::unexpected(map_data.error());
  auto ai_zones = read_cache_file(cache, "map-ai-spawn-zones.js");
  if (!ai_zones) return std::unexpected(ai_zones.error());
  auto data_1 = read_cache_file(cache, "data_1.txt");
  if (!data_1) return std::unexpected(data_1.error());
  // The result is not checked for failure here: an unreadable file becomes a null pointer below,
  // which skips the animal layer.
  auto sightings = read_cache_file_lossy(cache, "vornmaps-sightings.js");

  json::Value doc = build_document_from_texts(*map_data, *ai_zones, *data_1, sightings ? &*sightings : nullptr);
  // The document goes first. If its write fails, the run returns before the manifest is touched,
  // so the manifest's date does not move on without new points.
  if (auto w = write_json_atomic(input.local_data_dir / std::string(kPoiFileName), doc); !w)
    return std::unexpected(w.error());

  json::Value manifest = build_sources_manifest(input.sites, local_time_format(input.now_unix_millis, "%Y-%m-%d"));
  if (auto w = write_json_atomic(input.local_data_dir / std::string(kSourcesFileName), manifest); !w)
    return std::unexpected(w.error());
  return {};
}

}  // namespace vo::mapdata
