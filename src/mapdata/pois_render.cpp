/*
 * Answers the map view's request for drawable layers, rendering the document only when the cached
 * answer no longer fits. The basemap source, file time and length are taken first and form the
 * cache key; on a miss the file is read, parsed and passed through render_layers, and a successful
 * answer is stored under that same key.
 */
#include "src/mapdata/pois_render.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "src/app/data_dirs.h"
#include "src/base/fs.h"
#include "src/mapdata/render_shapes.h"

namespace vo::mapdata {

namespace fs = std::filesystem;

json::Ordered render_layers(const json::Value& document, const core::RawCalibration& cal) {
  json::Ordered layers = json::Ordered::array();
  if (!document.is_object()) return layers;
  auto it = document.find("layers");
  if (it == document.end() || !it->is_object()) return layers;
  for (auto& [key, layer] : it->items()) {
    std::string kind = "point";
    json::Ordered items = json::Ordered::array();
    // A layer that is not an object still yields an entry, with kind "point" and no items.
    if (layer.is_object()) {
      auto k = layer.find("kind");
      if (k != layer.end() && k->is_string()) kind = k->get<std::string>();
      auto list = layer.find("items");
      if (list != layer.end() && list->is_array()) items = collect_poi_shapes(*list, kind, cal);
    }
    json::Ordered entry;
    entry["key"] = key;
    entry["kind"] = kind;
    entry["items"] = std::move(items);
    layers.push_back(std::move(entry));
  }
  return layers;
}

commands::Reply get_pois_render(commands::Context& ctx) {
  core::MapSource source = app::current_basemap_source(ctx.state);
  fs::path file = app::local_data_dir(ctx.state.env) / "pois_gateway.json";
  std::error_code ec;
  // Time and length are taken before the file is read. If the file is rewritten in between, the
  // newer text is stored under the older key, and the next call sees a mismatch and renders again.
  fs::file_time_type modified = fs::last_write_time(file, ec);
  if (ec) return commands::reply_error(ec.message());
  uintmax_t length = fs::file_size(file, ec);
  if (ec) return commands::reply_error(ec.message());

  // The answer is copied out, so nothing refers to the cache once the callback has returned.
  std::optional<std::string> cached = ctx.state.pois_render_cache.with([&](auto& cache) -> std::optional<std::string> {
    if (cache && cache->source == source && cache->modified == modified && cache->length == length)
      return cache->answer;
    return std::nullopt;
  });
  if (cached) return std::move(*cached);

  auto text = read_file(file);
  if (!text) return commands::reply_error(text.error());
  auto doc = json::parse(*text);
  if (!doc) return commands::reply_error(doc.error());
  commands::Reply answer = commands::reply_json(render_layers(*doc, core::calibration_for_source(source)));
  // Errors are not stored, so the next call tries again.
  if (answer) {
    ctx.state.pois_render_cache.with([&](auto& cache) {
      cache = app::PoisRenderCache{source, modified, length, *answer};
    });
  }
  return answer;
}

}  // namespace vo::mapdata
