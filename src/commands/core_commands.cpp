#include "src/commands/core_commands.h"

#include "src/commands/context.h"
#include "src/commands/map_commands.h"
#include "src/commands/other_commands.h"
#include "src/commands/waypoint_commands.h"

namespace vo::commands {

namespace {

Reply w_get_settings(Context& ctx, const Args&) { return get_settings(ctx); }
Reply w_patch_settings(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "patch_settings";
  VO_JSON(patch, "patch");
  return patch_settings(ctx, patch);
}
Reply w_get_fullscreen_mode(Context& ctx, const Args&) { return get_fullscreen_mode(ctx); }
Reply w_submit_crash(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "submit_crash";
  VO_TEXT(message, "message");
  VO_OPT_TEXT(stack, "stack");
  return submit_crash(ctx, message, stack);
}
Reply w_submit_feedback(Context&, const Args& a) {
  static constexpr std::string_view kName = "submit_feedback";
  VO_TEXT(category, "category");
  VO_TEXT(body, "body");
  VO_OPT_TEXT(contact, "contact");
  return submit_feedback(category, body, contact);
}
Reply w_track_feature(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "track_feature";
  VO_TEXT(name, "name");
  return track_feature(ctx, name);
}
Reply w_get_current_position(Context& ctx, const Args&) { return get_current_position(ctx); }
Reply w_get_map_info(Context& ctx, const Args&) { return get_map_info(ctx); }
Reply w_get_basemap_paths(Context& ctx, const Args&) { return get_basemap_paths(ctx); }
Reply w_data_status(Context& ctx, const Args&) { return data_status(ctx); }
Reply w_fetch_data(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "fetch_data";
  VO_FLAG(force, "force");
  return fetch_data(ctx, force);
}
Reply w_get_pois(Context& ctx, const Args&) { return get_pois(ctx); }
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
Reply w_toggle_map_view(Context& ctx, const Args&) { return toggle_map_view(ctx); }
Reply w_toggle_minimap_expand(Context& ctx, const Args&) { return toggle_minimap_expand(ctx); }
Reply w_minimap_is_expanded(Context& ctx, const Args&) { return minimap_is_expanded(ctx); }
Reply w_list_waypoints(Context& ctx, const Args&) { return list_waypoints(ctx); }
Reply w_list_waypoints_px(Context& ctx, const Args&) { return list_waypoints_px(ctx); }
Reply w_add_waypoint_here(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "add_waypoint_here";
  VO_TEXT(name, "name");
  return add_waypoint_here(ctx, name);
}
Reply w_add_waypoint_at_pixel(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "add_waypoint_at_pixel";
  VO_NUMBER(px, "px");
  VO_NUMBER(py, "py");
  VO_TEXT(name, "name");
  return add_waypoint_at_pixel(ctx, px, py, name);
}
Reply w_rename_waypoint(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "rename_waypoint";
  VO_TEXT(id, "id");
  VO_TEXT(name, "name");
  return rename_waypoint(ctx, id, name);
}
Reply w_set_waypoint_color(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "set_waypoint_color";
  VO_TEXT(id, "id");
  VO_OPT_TEXT(color, "color");
  return set_waypoint_color(ctx, id, color);
}
Reply w_delete_waypoint(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "delete_waypoint";
  VO_TEXT(id, "id");
  return delete_waypoint(ctx, id);
}
Reply w_nearest_waypoint(Context& ctx, const Args&) { return nearest_waypoint(ctx); }
Reply w_get_current_trail(Context& ctx, const Args&) { return get_current_trail(ctx); }
Reply w_get_previous_trail(Context& ctx, const Args&) { return get_previous_trail(ctx); }
Reply w_clear_trail(Context& ctx, const Args&) { return clear_trail(ctx); }
Reply w_open_trails_folder(Context& ctx, const Args&) { return open_trails_folder(ctx); }
Reply w_apply_hotkeys(Context& ctx, const Args&) { return apply_hotkeys(ctx); }
Reply w_check_hotkey_available(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "check_hotkey_available";
  VO_TEXT(spec, "spec");
  return check_hotkey_available(ctx, spec);
}
Reply w_overlay_update_status(Context& ctx, const Args&) { return overlay_update_status(ctx); }
Reply w_set_basemap_source(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "set_basemap_source";
  VO_TEXT(source, "source");
  return set_basemap_source(ctx, source);
}
Reply w_overlay_install_update(Context& ctx, const Args&) { return overlay_install_update(ctx); }

constexpr Kind S = Kind::Sync;
constexpr Kind A = Kind::Async;

constexpr CommandEntry kEntries[] = {
    {"get_settings", S, false, w_get_settings},
    {"patch_settings", S, false, w_patch_settings},
    {"get_fullscreen_mode", S, false, w_get_fullscreen_mode},
    {"submit_crash", S, false, w_submit_crash},
    {"submit_feedback", S, false, w_submit_feedback},
    {"track_feature", S, false, w_track_feature},
    {"get_current_position", S, false, w_get_current_position},
    {"get_map_info", S, false, w_get_map_info},
    {"get_basemap_paths", S, false, w_get_basemap_paths},
    {"data_status", S, false, w_data_status},
    {"fetch_data", S, false, w_fetch_data},
    {"get_pois", S, false, w_get_pois},
    {"resolve_coordinates", S, false, w_resolve_coordinates},
    {"maproom_px_to_world", S, false, w_maproom_px_to_world},
    {"toggle_map_view", S, false, w_toggle_map_view},
    {"toggle_minimap_expand", S, false, w_toggle_minimap_expand},
    {"minimap_is_expanded", S, false, w_minimap_is_expanded},
    {"list_waypoints", S, false, w_list_waypoints},
    {"list_waypoints_px", S, false, w_list_waypoints_px},
    {"add_waypoint_here", S, false, w_add_waypoint_here},
    {"add_waypoint_at_pixel", S, false, w_add_waypoint_at_pixel},
    {"rename_waypoint", S, false, w_rename_waypoint},
    {"set_waypoint_color", S, false, w_set_waypoint_color},
    {"delete_waypoint", S, false, w_delete_waypoint},
    {"nearest_waypoint", S, false, w_nearest_waypoint},
    {"get_current_trail", S, false, w_get_current_trail},
    {"get_previous_trail", A, false, w_get_previous_trail},
    {"clear_trail", S, false, w_clear_trail},
    {"open_trails_folder", S, true, w_open_trails_folder},
    {"apply_hotkeys", S, true, w_apply_hotkeys},
    {"check_hotkey_available", S, false, w_check_hotkey_available},
    {"overlay_update_status", S, true, w_overlay_update_status},
    {"set_basemap_source", A, false, w_set_basemap_source},
    {"overlay_install_update", A, false, w_overlay_install_update},
};

}  // namespace

std::span<const CommandEntry> core_command_entries() { return kEntries; }

}  // namespace vo::commands
