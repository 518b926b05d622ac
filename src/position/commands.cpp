/*
 * Answers three page requests about positions: where the player is, where typed coordinates lie on
 * the map, and which world point a map pixel stands for. The `w_` wrappers give the handlers one
 * common signature and unpack their arguments; the table at the end binds them to command names.
 * The handlers store no position: they read the shared state and convert with the calibration
 * current at the time of the call.
 */
#include "src/position/module.h"

#include <optional>
#include <string>

#include "core/calibration.h"
#include "core/coords.h"
#include "src/app/app_state.h"
#include "src/commands/context.h"
#include "src/position/payloads.h"
#include "src/position/pipeline.h"
#include "src/telemetry/feature_counters.h"

namespace vo::position {

namespace {

using namespace commands;

Reply get_current_position(Context& ctx) {
  std::optional<json::Ordered> payload = current_position_json(ctx.state);
  if (!payload) return reply_null();
  return reply_json(*payload);
}

Reply resolve_coordinates(Context& ctx, const std::string& text) {
  // The user's number format decides how separators in the typed text are read, as it does for
  // clipboard text.
  core::NumberStyle style = app::read_settings(ctx.state, &app::SettingsView::number_style);
  auto pos = core::parse_coordinates(text, style);
  if (!pos) return reply_null();
  // Counted only once the text has parsed, so failed input does not raise the counter.
  telemetry::bump_feature_counter(ctx.state.features, "coord_resolve");
  core::RawCalibration cal = app::current_calibration(ctx.state);
  core::PixelPoint p = core::world_to_pixel(cal, pos->x, pos->y);
  json::Ordered out;
  out["xCm"] = pos->x;
  out["yCm"] = pos->y;
  out["px"] = p.px;
  out["py"] = p.py;
  // A point off the image is still answered with its pixel values; this flag alone tells the page.
  out["inBounds"] = core::is_in_image(p.px, p.py, cal);
  return reply_json(out);
}

Reply maproom_px_to_world(Context& ctx, double px, double py) {
  core::RawCalibration cal = app::current_calibration(ctx.state);
  core::WorldPoint w = core::pixel_to_world(cal, px, py);
  // World x (the room's `lat`) first, then world y (its `long`).
  return reply_json(json::Ordered::array({w.x_cm, w.y_cm}));
}

Reply w_get_current_position(Context& ctx, const Args&) { return get_current_position(ctx); }
Reply w_resolve_coordinates(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "resolve_coordinates";
  VO_TEXT(text, "text");
  return resolve_coordinates(ctx, text);
}
Reply w_maproom_px_to_world(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_px_to_world";
  VO_NUMBER(px, "px");
  VO_NUMBER(py, "py");
  return maproom_px_to_world(ctx, px, py);
}

constexpr CommandEntry kEntries[] = {
    {"get_current_position", Kind::Sync, false, w_get_current_position},
    {"resolve_coordinates", Kind::Sync, false, w_resolve_coordinates},
    {"maproom_px_to_world", Kind::Sync, false, w_maproom_px_to_world},
};

}  // namespace

commands::Module module() { return commands::command_module("position", kEntries); }

}  // namespace vo::position
