#include "src/maproom/module.h"

#include <utility>

#include "src/commands/context.h"
#include "src/maproom/room_commands.h"

namespace vo::maproom {

namespace {

using namespace commands;

#define NEED(member) VO_NEED(RoomService, member)

Reply w_maproom_state(Context& ctx, const Args&) {
  NEED(ensure_room_thread);
  NEED(room_state_snapshot);
  (**ensure_room_thread)();
  return (**room_state_snapshot)();
}
Reply w_maproom_create(Context& ctx, const Args&) {
  NEED(maproom_create);
  return json_text((**maproom_create)());
}
Reply w_maproom_join(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_join";
  VO_TEXT(room, "room");
  NEED(maproom_join);
  return json_text((**maproom_join)(room));
}
Reply w_maproom_leave(Context& ctx, const Args&) {
  NEED(maproom_leave);
  return reply_done((**maproom_leave)());
}
Reply w_maproom_add_mark(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_add_mark";
  VO_OPT_TEXT(label, "label");
  NEED(maproom_add_mark);
  return reply_done((**maproom_add_mark)(label));
}
Reply w_maproom_add_mark_px(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_add_mark_px";
  VO_NUMBER(px, "px");
  VO_NUMBER(py, "py");
  VO_OPT_TEXT(label, "label");
  NEED(maproom_add_mark_px);
  return reply_done((**maproom_add_mark_px)(px, py, label));
}
Reply w_maproom_add_note_px(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_add_note_px";
  VO_NUMBER(px, "px");
  VO_NUMBER(py, "py");
  VO_TEXT(text, "text");
  NEED(maproom_add_note_px);
  return reply_done((**maproom_add_note_px)(px, py, text));
}
// The points go through the record reader: each is an object with `px` and `py` (a repeated
// key refused) or a pair [px, py].
Decoded<std::vector<MapPoint>> arg_points_px(std::string_view name, std::string_view key, const Args& a) {
  // A bytes payload or a missing key: the decoder's own text.
  if (a.raw_bytes() || !a.find(key)) return std::unexpected(arg_json(name, key, a).error());
  std::optional<json::Value> records = a.find_for_records(key);
  if (!records) return std::unexpected(invalid_args(name, key, "the arguments cannot be read again"));
  auto read = read_points_px(*records);
  if (!read) return std::unexpected(invalid_args(name, key, read.error()));
  std::vector<MapPoint> points;
  points.reserve(read->size());
  for (const MaproomPointPx& p : *read) points.push_back({p.px, p.py});
  return points;
}

Reply w_maproom_add_line_px(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_add_line_px";
  VO_ARG(points, arg_points_px(kName, "points", a));
  NEED(maproom_add_line_px);
  return reply_done((**maproom_add_line_px)(points));
}
Reply w_maproom_remove_overlay(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_remove_overlay";
  VO_TEXT(kind, "kind");
  VO_TEXT(id, "id");
  NEED(maproom_remove_overlay);
  return reply_done((**maproom_remove_overlay)(kind, id));
}
Reply w_maproom_clear_overlays(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_clear_overlays";
  VO_TEXT(kind, "kind");
  NEED(maproom_clear_overlays);
  return reply_done((**maproom_clear_overlays)(kind));
}
Reply w_maproom_set_color(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_set_color";
  VO_TEXT(color, "color");
  NEED(maproom_set_color);
  return reply_done((**maproom_set_color)(color));
}
Reply w_maproom_set_profile_loaded(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_set_profile_loaded";
  VO_TEXT(profile_id, "profileId");
  VO_FLAG(loaded, "loaded");
  NEED(maproom_set_profile_loaded);
  return reply_done((**maproom_set_profile_loaded)(profile_id, loaded));
}
Reply w_maproom_set_allow_profiles(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_set_allow_profiles";
  VO_FLAG(allow, "allow");
  NEED(maproom_set_allow_profiles);
  return reply_done((**maproom_set_allow_profiles)(allow));
}
Reply w_maproom_send_json(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_send_json";
  VO_TEXT(payload, "payload");
  NEED(maproom_send_json);
  return reply_done((**maproom_send_json)(payload));
}
Reply w_maproom_friends_presence(Context& ctx, const Args&) {
  NEED(maproom_friends_presence);
  return reply_done((**maproom_friends_presence)());
}
Reply w_voice_set_presence(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "voice_set_presence";
  VO_FLAG(active, "active");
  VO_OPT_TEXT(range, "range");
  NEED(voice_set_presence);
  return reply_done((**voice_set_presence)(active, range ? *range : std::string("normal")));
}
Reply w_voice_set_range(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "voice_set_range";
  VO_TEXT(range, "range");
  NEED(voice_set_range);
  return reply_done((**voice_set_range)(range));
}
Reply w_voice_set_share(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "voice_set_share";
  VO_TEXT(field, "field");
  VO_FLAG(enabled, "enabled");
  NEED(voice_set_share);
  return reply_done((**voice_set_share)(field, enabled));
}
Reply w_voice_ptt_buttons(Context& ctx, const Args&) {
  NEED(voice_ptt_buttons);
  return reply_json(json::Value((**voice_ptt_buttons)()));
}
Reply w_voice_track_ready(Context& ctx, const Args&) {
  NEED(send_room_message);
  (**send_room_message)(R"({"type":"voice_track_ready"})");
  return reply_null();
}
Reply w_friends_api(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "friends_api";
  VO_TEXT(method, "method");
  VO_TEXT(path, "path");
  VO_OPT_JSON(body, "body");
  NEED(friends_api_request);
  return json_text((**friends_api_request)(method, path, body));
}

constexpr Kind S = Kind::Sync;
constexpr Kind A = Kind::Async;

constexpr commands::CommandEntry kEntries[] = {
    {"maproom_state", S, false, w_maproom_state},
    {"maproom_create", S, false, w_maproom_create},
    {"maproom_join", S, false, w_maproom_join},
    {"maproom_leave", S, false, w_maproom_leave},
    {"maproom_add_mark", S, false, w_maproom_add_mark},
    {"maproom_add_mark_px", S, false, w_maproom_add_mark_px},
    {"maproom_add_note_px", S, false, w_maproom_add_note_px},
    {"maproom_add_line_px", S, false, w_maproom_add_line_px},
    {"maproom_remove_overlay", S, false, w_maproom_remove_overlay},
    {"maproom_clear_overlays", S, false, w_maproom_clear_overlays},
    {"maproom_set_color", S, false, w_maproom_set_color},
    {"maproom_set_profile_loaded", S, false, w_maproom_set_profile_loaded},
    {"maproom_set_allow_profiles", S, false, w_maproom_set_allow_profiles},
    {"maproom_send_json", S, false, w_maproom_send_json},
    {"maproom_friends_presence", S, false, w_maproom_friends_presence},
    {"voice_set_presence", S, false, w_voice_set_presence},
    {"voice_set_range", S, false, w_voice_set_range},
    {"voice_set_share", S, false, w_voice_set_share},
    {"voice_ptt_buttons", S, false, w_voice_ptt_buttons},
    {"voice_track_ready", S, false, w_voice_track_ready},
    {"friends_api", A, false, w_friends_api},
};

}  // namespace

std::span<const commands::CommandEntry> command_entries() { return kEntries; }

commands::Module module(std::shared_ptr<RoomService> service) {
  commands::Module m;
  m.name = "maproom";
  m.commands = kEntries;
  if (service) m.services.provide(std::move(service));
  return m;
}

}  // namespace vo::maproom
