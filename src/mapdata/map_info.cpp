/*
 * Answers map questions from the calibration table and from files on disk. The size and path
 * replies ask ctx.state for the current basemap source at each call, so the two agree as long as
 * the source has not changed in between. Presence is judged from file metadata alone; image
 * content is not opened here. The point document is the one file read in full, and its read or
 * parse failure becomes an error reply.
 */
#include "src/mapdata/map_info.h"

#include <system_error>

#include "core/calibration.h"
#include "src/app/data_dirs.h"
#include "src/base/fs.h"

namespace vo::mapdata {

namespace fs = std::filesystem;
using namespace commands;

namespace {

// Whether the file's metadata can be read (a folder of that name counts too).
bool metadata_readable(const fs::path& p) {
  // The error_code overload reports failure through ec instead of throwing, so a missing or
  // inaccessible path simply gives false.
  std::error_code ec;
  fs::file_status st = fs::status(p, ec);
  return !ec && fs::exists(st);
}

fs::path quarlen_dir(const platform::Environment& env) { return app::local_data_dir(env) / "basemap"; }
fs::path pois_file(const platform::Environment& env) { return app::local_data_dir(env) / "pois_gateway.json"; }

}  // namespace

Reply get_map_info(Context& ctx) {
  core::MapSource source = app::current_basemap_source(ctx.state);
  const core::RawCalibration& cal = core::calibration_for_source(source);
  json::Ordered overlays = json::Ordered::array();
  fs::path freshwater = app::basemap_dir(ctx.state.env) / "freshwater.png";
  if (metadata_readable(freshwater)) {
    // The overlay's extent comes from the VornmapsLight calibration whichever source is current,
    // while cal turns its two opposite corners into pixels of the current image. Using cal's own
    // bounds here would stretch the overlay to the whole basemap whenever the two frames differ.
    const core::RawCalibration& frame = core::calibration_for_source(core::MapSource::VornmapsLight);
    core::PixelPoint a = core::world_to_pixel(cal, frame.min_X * 1000.0, frame.min_Y * 1000.0);
    core::PixelPoint b = core::world_to_pixel(cal, frame.max_X * 1000.0, frame.max_Y * 1000.0);
    json::Ordered o;
    o["key"] = "freshwater";
    o["path"] = answered_path(freshwater);
    o["boundsPx"] = json::Ordered::array({a.px, a.py, b.px, b.py});
    overlays.push_back(std::move(o));
  }
  json::Ordered info;
  info["imageWidthPx"] = cal.image_width_px;
  info["imageHeightPx"] = cal.image_height_px;
  // The axes cross: image width is divided by the Y span and height by the X span. With a width of
  // 16000 and a Y span of 8, this gives 16000 / (8 * 10) = 200. The cast keeps the fraction should
  // the width be an integer.
  info["pxPerMX"] = static_cast<double>(cal.image_width_px) / ((cal.max_Y - cal.min_Y) * 10.0);
  info["pxPerMY"] = static_cast<double>(cal.image_height_px) / ((cal.max_X - cal.min_X) * 10.0);
  info["source"] = std::string(core::map_source_id(source));
  info["overlays"] = std::move(overlays);
  return reply_json(info);
}

Reply get_basemap_paths(Context& ctx) {
  core::MapSource source = app::current_basemap_source(ctx.state);
  json::Ordered out;
  if (source == core::MapSource::Quarlen) {
    fs::path dir = quarlen_dir(ctx.state.env);
    out["minimap"] = answered_path(dir / "minimap.webp");
    out["fullmap"] = answered_path(dir / "fullmap.webp");
    out["source"] = std::string(core::map_source_id(source));
    // The key is present with a null value in this branch, so both branches answer the same four
    // keys.
    out["minimapDecodeWidth"] = nullptr;
  } else {
    // Every source other than Quarlen and VornmapsLight falls to the dark image. One file serves
    // as both minimap and fullmap.
    fs::path image =
        app::basemap_dir(ctx.state.env) / (source == core::MapSource::VornmapsLight ? "light.png" : "dark.png");
    std::string text = answered_path(image);
    out["minimap"] = text;
    out["fullmap"] = text;
    out["source"] = std::string(core::map_source_id(source));
    out["minimapDecodeWidth"] = 20000;
  }
  return reply_json(out);
}

Reply data_status(Context& ctx) {
  fs::path dir = quarlen_dir(ctx.state.env);
  json::Ordered out;
  out["basemapMinimap"] = metadata_readable(dir / "minimap.webp");
  out["basemapFullmap"] = metadata_readable(dir / "fullmap.webp");
  out["pois"] = metadata_readable(pois_file(ctx.state.env));
  return reply_json(out);
}

Reply get_pois(Context& ctx) {
  auto text = read_file(pois_file(ctx.state.env));
  if (!text) return reply_error(text.error());
  auto doc = json::parse(*text);
  // Parsing before answering turns malformed text into an error reply rather than passing it on to
  // the page.
  if (!doc) return reply_error(doc.error());
  return reply_json(*doc);
}

}  // namespace vo::mapdata
