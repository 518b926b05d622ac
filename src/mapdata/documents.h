#pragma once
// The two documents the parse run writes in the local data folder, "pois_gateway.json"
// (the layered points of interest the map view draws) and "sources.json" (where each layer
// came from), the item forms of the layers, and the reader of the cached site files.
//
// Documents and items are generic JSON values: every object holds its keys in ascending
// byte order, coordinates are doubles (a non-finite one is written as null), `version` and
// `tiers` are integers.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/json.h"

namespace vo::mapdata {

using Items = std::vector<json::Value>;

inline constexpr std::string_view kMapVersion = "Gateway_v0.21.7";
inline constexpr int kDocumentVersion = 4;
inline constexpr std::string_view kPoiFileName = "pois_gateway.json";
inline constexpr std::string_view kSourcesFileName = "sources.json";

// Item forms: x along the game's latitude axis, y along its longitude axis, world centimetres.
json::Value point_item(std::string label, double x, double y);
json::Value circle_item(std::string label, double radius_m, double x, double y);
// `points` holds [x, y] pairs.
json::Value polygon_item(std::string label, const std::vector<std::pair<double, double>>& points);

// The layers of one run, each the item list its builder produced.
struct PoiLayers {
  Items water, saltlick, mudwallow, sanctuary, migration, patrol, food, region, landmark;
  Items animal;  // the layer is written only when it holds an item
};

json::Value build_poi_document(PoiLayers layers);

// Base URLs (scheme and host, no trailing "/") of the three map sites.
struct MapSites {
  std::string quarlen;
  std::string myvornmap;
  std::string vornmaps;
};
// The built-in addresses, each overridable by its environment variable.
MapSites map_sites_from_environment();
// quarlen + "/game/map/map/" + the map version.
std::string map_folder_url(const MapSites& sites);

// `fetched` is the local date of the run, "%Y-%m-%d".
json::Value build_sources_manifest(const MapSites& sites, std::string fetched);

// The whole file `name` of the cache folder as UTF-8 text; on failure the system's message,
// without the file name. A file that is not valid UTF-8 fails like an unreadable one.
std::expected<std::string, std::string> read_cache_file(const std::filesystem::path& cache_dir, std::string_view name);
// The same, but bytes that are not UTF-8 read as U+FFFD instead of failing the read: for the
// vornmaps chunk, a site script kept byte for byte, where one stray byte must not hide the
// records around it.
std::expected<std::string, std::string> read_cache_file_lossy(const std::filesystem::path& cache_dir,
                                                              std::string_view name);

}  // namespace vo::mapdata
