#include "src/commands/other_commands.h"

#include <filesystem>
#include <system_error>

#include "src/app/data_dirs.h"
#include "src/app/events.h"
#include "src/app/settings_patch.h"
#include "src/base/log.h"
#include "src/base/thread.h"
#include "src/platform/game_settings.h"
#include "src/telemetry/crash_records.h"

namespace vo::commands {

namespace fs = std::filesystem;

Reply get_settings(Context& ctx) { return reply_json(ctx.state.settings.copy()); }

Reply patch_settings(Context& ctx, const json::Value& patch) {
  auto updated = app::apply_settings_patch(ctx.state, ctx.shell, patch);
  if (!updated) return reply_error(updated.error());
  return reply_json(*updated);
}

Reply get_fullscreen_mode(Context& ctx) {
  std::optional<int32_t> mode = platform::read_fullscreen_mode(app::game_user_settings_path(ctx.state.env));
  if (!mode) return reply_null();
  return std::to_string(*mode);
}

Reply submit_crash(Context& ctx, const std::string& message, const std::optional<std::string>& stack) {
  // The recorder turns frontend error reports into crash records (quotas, scrubbing, fingerprint).
  VO_CLIENT(telemetry::CrashRecorder, recorder);
  bool enabled = ctx.state.settings.with([](const json::Value& s) { return telemetry::telemetry_enabled(s); });
  std::optional<std::string_view> st;
  if (stack) st = *stack;
  telemetry::submit_crash(recorder, enabled, message, st);
  return reply_null();
}

Reply submit_feedback(const std::string& category, const std::string& body, const std::optional<std::string>& contact) {
  std::optional<std::string_view> c;
  if (contact) c = *contact;
  return reply_done(telemetry::submit_feedback(category, body, c));
}

Reply track_feature(Context& ctx, const std::string& name) {
  bool enabled = ctx.state.settings.with([](const json::Value& s) { return telemetry::telemetry_enabled(s); });
  if (enabled) telemetry::bump_feature_counter(ctx.state.features, name);
  return reply_null();
}

Reply fetch_data(Context& ctx, bool force) {
  auto fetch_all = need(ctx.services, &MapDownloadService::fetch_all);
  if (!fetch_all) return reply_error(fetch_all.error());
  telemetry::bump_feature_counter(ctx.state.features, "data_fetch");
  auto fetch = **fetch_all;
  if (!spawn("data_fetch", [fetch, force] { fetch(force); })) {
    VO_ERROR(kLogTarget, "data fetch: cannot start thread");
    return reply_error("cannot start the download thread");
  }
  return reply_null();
}

Reply overlay_update_status(Context& ctx) {
  auto update_status = need(ctx.services, &UpdateService::update_status);
  if (!update_status) return reply_error(update_status.error());
  return (**update_status)();
}

Reply overlay_install_update(Context& ctx) {
  auto install_update = need(ctx.services, &UpdateService::install_update);
  if (!install_update) return reply_error(install_update.error());
  return reply_done((**install_update)());
}

std::string unknown_basemap_source(const std::string& value) {
  std::string quoted;
  try {
    quoted = json::write(json::Value(value));
  } catch (const std::exception&) {  // not UTF-8: cannot come from a JSON argument
    quoted = "\"" + value + "\"";
  }
  return "unknown basemap source " + quoted;
}

Reply set_basemap_source(Context& ctx, const std::string& source) {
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
    if (ec || !present) {
      auto download_basemap = need(ctx.services, &MapDownloadService::download_basemap);
  if (!download_basemap) return reply_error(download_basemap.error());
      Done got = (**download_basemap)(*variant);
      if (!got) return reply_error(got.error());
    }
  }
  json::Value patch = {{"map", {{"basemap", source}}}};
  app::patch_settings(ctx.state, ctx.shell, patch);
  app::emit_state_snapshot(ctx.state, ctx.shell, ctx.app.snapshot);
  telemetry::bump_feature_counter(ctx.state.features, "basemap_change");
  return reply_null();
}

}  // namespace vo::commands
