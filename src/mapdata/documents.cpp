/*
 * Builds the JSON documents of the map data and reads cached source files. The item helpers make
 * single entries, build_poi_document gathers finished layers into the points document, and
 * build_sources_manifest records where imagery and layers come from and whom to credit. Both
 * documents take the map version from the same constant, which also names the folder the map's
 * addresses are built from. The two cache readers share one byte reader and differ only in how
 * they treat text that is not UTF-8.
 */
#include "src/mapdata/documents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/text.h"
#include "src/mapdata/patterns.h"
#include "src/net/hosts.h"

namespace vo::mapdata {
namespace {

// Fallback addresses given to service_base_url. They end without a slash because the paths
// appended below begin with one.
constexpr std::string_view kQuarlenDefault = "https://quarlenmap.gg";
constexpr std::string_view kMyvornmapDefault = "https://myvornmap.com";
constexpr std::string_view kVornmapsDefault = "https://www.vornmaps.com";

// Names are kept apart from authors because some credits use the name alone and others join the
// two with " by ".
constexpr std::string_view kQuarlenName = "Quarlen's Vaelmor Map";
constexpr std::string_view kQuarlenAuthor = "Quarlen";
constexpr std::string_view kMyvornmapName = "MyVornMap";
constexpr std::string_view kVornmapsName = "VornMaps";
constexpr std::string_view kVornmapsAuthors = "Tessaly and Orrick";

json::Value layer(Items items, std::string_view kind) {
  json::Value l = json::Value::object();
  // Set to an array before the loop, so a layer without items is written as [] and not as null.
  l["items"] = json::Value::array();
  for (auto& item : items) l["items"].push_back(std::move(item));
  l["kind"] = kind;
  return l;
}

json::Value strings(std::initializer_list<std::string_view> list) {
  json::Value a = json::Value::array();
  for (auto s : list) a.push_back(std::string(s));
  return a;
}

// One entry of the manifest's source list; `layers` holds names of layers in the points document.
json::Value source(std::string credit, std::initializer_list<std::string_view> layers, std::string url) {
  json::Value s = json::Value::object();
  s["credit"] = std::move(credit);
  s["layers"] = strings(layers);
  s["url"] = std::move(url);
  return s;
}

}  // namespace

json::Value point_item(std::string label, double x, double y) {
  json::Value v = json::Value::object();
  v["label"] = std::move(label);
  v["x"] = x;
  v["y"] = y;
  return v;
}

// A circle is a point item with two more members, so code that reads only label, x and y can still
// place it at its centre.
json::Value circle_item(std::string label, double radius_m, double x, double y) {
  json::Value v = point_item(std::move(label), x, y);
  v["radius_m"] = radius_m;
  v["shape"] = "circle";
  return v;
}

// The outline is kept as [x, y] pairs in the order given, and there is no x or y of the item's
// own. The corners (0, 0) and (5, 2) become [[0, 0], [5, 2]].
json::Value polygon_item(std::string label, const std::vector<std::pair<double, double>>& points) {
  json::Value v = json::Value::object();
  v["label"] = std::move(label);
  json::Value pairs = json::Value::array();
  for (auto [x, y] : points) pairs.push_back(json::Value::array({x, y}));
  v["points"] = std::move(pairs);
  v["shape"] = "polygon";
  return v;
}

// Takes the layers by value and moves their items out, so a caller that is done with them can move
// them in and avoid a copy.
json::Value build_poi_document(PoiLayers l) {
  json::Value layers = json::Value::object();
  layers["water"] = layer(std::move(l.water), "point");
  layers["saltlick"] = layer(std::move(l.saltlick), "point");
  layers["mudwallow"] = layer(std::move(l.mudwallow), "point");
  layers["sanctuary"] = layer(std::move(l.sanctuary), "zone");
  layers["migration"] = layer(std::move(l.migration), "zone");
  layers["patrol"] = layer(std::move(l.patrol), "zone");
  layers["food"] = layer(std::move(l.food), "zone");
  layers["region"] = layer(std::move(l.region), "label");
  layers["landmark"] = layer(std::move(l.landmark), "label");
  // Unlike the other layers, which are present even when empty, this one is left out when it has
  // no items; a reader must accept its absence.
  if (!l.animal.empty()) layers["animal"] = layer(std::move(l.animal), "point");

  json::Value doc = json::Value::object();
  doc["version"] = kDocumentVersion;
  doc["map"] = kMapVersion;
  doc["units"] = "ue_cm";
  // Whoever fills a layer must follow this axis order, which is why the AI zone reader swaps its
  // source's coordinates.
  doc["_axis"] = "x = Lat (truc doc), y = Long (truc ngang)";
  doc["layers"] = std::move(layers);
  return doc;
}

// Each address is resolved on its own, so one site can be redirected while the others keep their
// defaults.
MapSites map_sites_from_environment() {
  return MapSites{
      .quarlen = net::service_base_url(net::Service::Quarlen, kQuarlenDefault),
      .myvornmap = net::service_base_url(net::Service::Myvornmap, kMyvornmapDefault),
      .vornmaps = net::service_base_url(net::Service::Vornmaps, kVornmapsDefault),
  };
}

std::string map_folder_url(const MapSites& sites) {
  return sites.quarlen + "/game/map/map/" + std::string(kMapVersion);
}

// `fetched` is stored as given, without a check of its format.
json::Value build_sources_manifest(const MapSites& sites, std::string fetched) {
  const std::string folder = map_folder_url(sites);
  const std::string quarlen_credit = std::string(kQuarlenName) + " by " + std::string(kQuarlenAuthor);
  const std::string vornmaps_credit = std::string(kVornmapsName) + " by " + std::string(kVornmapsAuthors);

  json::Value basemap = json::Value::object();
  basemap["credit"] = "Imagery of the game world by the developers of Vaelmor, a composite of in-game screenshots "
                      "assembled by " + quarlen_credit;
  basemap["tiers"] = json::Value::array({1, 3});
  // "{tier}" stays in the text as a placeholder for one of the tiers listed above: tier 3 stands
  // for "/base/3.webp".
  basemap["url"] = folder + "/base/{tier}.webp";

  json::Value vornmaps = json::Value::object();
  vornmaps["credit"] = "Imagery of the game world by the developers of Vaelmor, via " + vornmaps_credit;
  vornmaps["urls"] = json::Value::array(
      {sites.vornmaps + "/map/map-light.png", sites.vornmaps + "/map/map-dark.png", sites.vornmaps + "/layers/water.png"});
  json::Value basemap_alt = json::Value::object();
  basemap_alt["vornmaps"] = std::move(vornmaps);

  json::Value sources = json::Value::array();
  // A layer may be named by more than one source, as "migration" is here and in the data_1.txt
  // entry, so layer names are no unique key in this list.
  sources.push_back(source(std::string(kMyvornmapName), {"saltlick", "mudwallow", "sanctuary", "migration"},
                           sites.myvornmap + "/map-data.js"));
  sources.push_back(source(std::string(kMyvornmapName) + " (datamined AI spawn zones)", {"food"},
                           sites.myvornmap + "/map-ai-spawn-zones.js"));
  sources.push_back(source(quarlen_credit, {"water", "region", "landmark", "migration"}, folder + "/data_1.txt"));
  sources.push_back(source(vornmaps_credit + ", community-collected AI spawn sightings", {"animal"},
                           sites.vornmaps + "/" + " (map bundle)"));

  json::Value m = json::Value::object();
  m["basemap"] = std::move(basemap);
  m["basemap_alt"] = std::move(basemap_alt);
  m["fetched"] = std::move(fetched);
  m["map_version"] = kMapVersion;
  m["note"] = "Not affiliated with or endorsed by the developers of Vaelmor. Personal-use local copy.";
  m["poi_sources"] = std::move(sources);
  return m;
}

namespace {

// Returns the whole file as raw bytes, or the operating system's error text. An empty file is a
// success with empty text.
std::expected<std::string, std::string> read_cache_bytes(const std::filesystem::path& cache_dir, std::string_view name) {
  const std::filesystem::path path = cache_dir / std::string(name);
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  std::string text;
  struct stat st {};
  // The size is only a hint that saves reallocations. If it cannot be read, or the file grows
  // meanwhile, the loop still reads to the end.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(static_cast<size_t>(st.st_size));
  // Reads go in pieces of at most 65536 bytes, so a file of 100000 bytes needs at least two, and
  // one more that returns 0 to mark the end.
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A read interrupted by a signal has taken nothing and is simply repeated.
      if (errno == EINTR) continue;
      // The text is copied before the descriptor is closed, because close may change errno.
      std::string err = std::strerror(errno);
      ::close(fd);
      return std::unexpected(err);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

// For files that must be valid UTF-8 as they stand: one bad byte sequence fails the whole read.
std::expected<std::string, std::string> read_cache_file(const std::filesystem::path& cache_dir, std::string_view name) {
  auto text = read_cache_bytes(cache_dir, name);
  if (text && !core::valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

std::expected<std::string, std::string> read_cache_file_lossy(const std::filesystem::path& cache_dir,
                                                              std::string_view name) {
  auto bytes = read_cache_bytes(cache_dir, name);
  if (!bytes) return bytes;
  // Bytes that are not UTF-8 cause no failure here; the conversion deals with them, and only a
  // read error is reported.
  return scannable_text(*bytes);
}

}  // namespace vo::mapdata
