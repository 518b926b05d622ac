/*
 * Carries out the application's own commands by calling the settings, platform, telemetry and
 * update code and turning each outcome into a Reply. Settings and feature counters come from the
 * shared state in the Context, the crash recorder and the updater from its clients. Actions
 * without a result answer null.
 */
#include "src/commands/other_commands.h"

#include <filesystem>
#include <system_error>

#include "src/app/app_state.h"
#include "src/app/data_dirs.h"
#include "src/app/settings_patch.h"
#include "src/base/log.h"
#include "src/commands/update_client.h"
#include "src/platform/game_settings.h"
#include "src/telemetry/crash_records.h"

namespace vo::commands {

namespace fs = std::filesystem;

Reply get_settings(Context& ctx) { return reply_json(ctx.state.settings.copy()); }

Reply patch_settings(Context& ctx, const json::Value& patch) {
  auto updated = app::apply_settings_patch(ctx.state, ctx.shell, patch);
  // A refused patch answers its error text; otherwise the page gets the updated settings back.
  if (!updated) return reply_error(updated.error());
  return reply_json(*updated);
}

Reply get_fullscreen_mode(Context& ctx) {
  std::optional<int32_t> mode = platform::read_fullscreen_mode(app::game_user_settings_path(ctx.state.env));
  if (!mode) return reply_null();
  // A bare decimal is already valid JSON, so mode 1 is answered as 1; an unreadable mode gives
  // null.
  return std::to_string(*mode);
}

Reply submit_crash(Context& ctx, const std::string& message, const std::optional<std::string>& stack) {
  // The recorder turns frontend error reports into crash records (quotas, scrubbing, fingerprint).
  VO_CLIENT(telemetry::CrashRecorder, recorder);
  bool enabled = app::read_settings(ctx.state, &app::SettingsView::telemetry_enabled);
  // The view borrows from `stack` and is valid for this call only; no stack stays distinct from an
  // empty one.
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
  bool enabled = app::read_settings(ctx.state, &app::SettingsView::telemetry_enabled);
  // With telemetry off nothing is counted, yet the answer is still null.
  if (enabled) telemetry::bump_feature_counter(ctx.state.features, name);
  return reply_null();
}

Reply overlay_update_status(Context& ctx) {
  VO_CLIENT(UpdateClient, updates);
  // The client's status is passed on without being encoded again.
  return updates.status();
}

Reply overlay_install_update(Context& ctx) {
  VO_CLIENT(UpdateClient, updates);
  return reply_done(updates.install());
}

}  // namespace vo::commands
