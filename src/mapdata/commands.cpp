/*
 * Answers the map data commands: the table at the end binds each name to a thin wrapper, which
 * reads the arguments and calls the function doing the work. Downloads go through the shared
 * MapDownloads client. Changing the basemap makes sure the image exists, then patches the
 * settings, then sends the new state to the windows.
 */
#include "src/mapdata/module.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "src/app/data_dirs.h"
#include "src/app/events.h"
#include "src/app/settings_patch.h"
#include "src/base/log.h"
#include "src/base/thread.h"
#include "src/commands/context.h"
#include "src/mapdata/map_info.h"
#include "src/mapdata/pois_render.h"
#include "src/telemetry/feature_counters.h"

namespace vo::mapdata {

namespace {

namespace fs = std::filesystem;
using namespace commands;

// A null reply means only that the download thread has started, not that the data has arrived. The
// request is counted before the thread is started, so a failed start counts too.
Reply fetch_data(Context& ctx, bool force) {
  std::shared_ptr<MapDownloads> downloads = ctx.clients.find_shared<MapDownloads>();
  if (!downloads) return reply_error(std::string(kUnavailable));
  telemetry::bump_feature_counter(ctx.state.features, "data_fetch");
  // The thread holds its own shared pointer, so the downloads object outlives this command's
  // context.
  if (!spawn("data_fetch", [downloads, force] { downloads->fetch(force); })) {
    VO_ERROR(kLogTarget, "data fetch: cannot start thread");
    return reply_error("cannot start the download thread");
  }
  return reply_null();
}

// "unknown basemap source " and the value as a quoted string with backslash escapes.
std::string unknown_basemap_source(const std::string& value) {
  std::string quoted;
  try {
    // The JSON writer supplies the quotes and escapes, and throws on text that is not UTF-8.
    quoted = json::write(json::Value(value));
  } catch (const std::exception&) {  // not UTF-8: cannot come from a JSON argument
    quoted = "\"" + value + "\"";
  }
  return "unknown basemap source " + quoted;
}

Reply set_basemap_source(Context& ctx, const std::string& source) {
  // Stays empty for "quarlen", which therefore skips the image check and the download below.
  std::optional<BasemapVariant> variant;
  if (source == "vornmaps_light") {
    variant = BasemapVariant::Light;
  } else if (source == "vornmaps_dark") {
    variant = BasemapVariant::Dark;
  } else if (source != "quarlen") {
    return reply_error(unknown_basemap_source(source));
  }
  if (variant) {
    fs::path image = app::basemap_dir(ctx.state.env) / (*variant == BasemapVariant::Light ? "light.png" : "dark.png");
    std::error_code ec;
    bool present = fs::exists(fs::status(image, ec));
    // A status that cannot be read counts as a missing image and leads to a download.
    if (ec || !present) {
      VO_CLIENT(MapDownloads, downloads);
      // The download finishes before the setting changes, so a failure leaves the previous source
      // selected.
      Done got = downloads.download(*variant);
      if (!got) return reply_error(got.error());
    }
  }
  json::Value patch = {{"map", {{"basemap", source}}}};
  app::patch_settings(ctx.state, ctx.shell, patch);
  // Sent after the patch, so that the snapshot carries the new source.
  app::emit_state_snapshot(ctx.state, ctx.shell, ctx.app.snapshot);
  // Reached only on success: refused names and failed downloads are not counted.
  telemetry::bump_feature_counter(ctx.state.features, "basemap_change");
  return reply_null();
}

// The wrappers give the functions the one signature the table needs; those without arguments
// ignore them.
Reply w_get_map_info(Context& ctx, const Args&) { return get_map_info(ctx); }
Reply w_get_basemap_paths(Context& ctx, const Args&) { return get_basemap_paths(ctx); }
Reply w_data_status(Context& ctx, const Args&) { return data_status(ctx); }
Reply w_get_pois(Context& ctx, const Args&) { return get_pois(ctx); }
Reply w_get_pois_render(Context& ctx, const Args&) { return get_pois_render(ctx); }
Reply w_fetch_data(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "fetch_data";
  VO_FLAG(force, "force");
  return fetch_data(ctx, force);
}
Reply w_set_basemap_source(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "set_basemap_source";
  VO_TEXT(source, "source");
  return set_basemap_source(ctx, source);
}

// fetch_data can be synchronous because it only starts a thread, while set_basemap_source may wait
// for a whole image and so runs asynchronously.
constexpr CommandEntry kEntries[] = {
    {"get_map_info", Kind::Sync, false, w_get_map_info},
    {"get_basemap_paths", Kind::Sync, false, w_get_basemap_paths},
    {"data_status", Kind::Sync, false, w_data_status},
    {"get_pois", Kind::Sync, false, w_get_pois},
    // Asynchronous: a cold answer reads, parses and places tens of thousands of items, which
    // must not hold the event loop (a cached answer comes back as fast from the pool).
    {"get_pois_render", Kind::Async, false, w_get_pois_render},
    {"fetch_data", Kind::Sync, false, w_fetch_data},
    {"set_basemap_source", Kind::Async, false, w_set_basemap_source},
};

}  // namespace

// The span points at a constant array with static storage, so it stays valid for the whole run.
std::span<const CommandEntry> command_entries() { return kEntries; }

}  // namespace vo::mapdata
