/*
 * Exposes the map room, voice and friends functions as named commands. Each handler decodes any
 * arguments it needs, fetches the shared RoomClient, calls one of the room functions and turns the
 * outcome into a Reply. The kEntries table ties command names to handlers, and module() bundles
 * that table with the client the handlers look up. Apart from the client, the handlers keep no
 * state of their own.
 */
#include "src/maproom/module.h"

#include <utility>

#include "src/commands/context.h"
#include "src/maproom/connection.h"
#include "src/maproom/friends_api.h"
#include "src/maproom/room_commands.h"
#include "src/maproom/running.h"
#include "src/maproom/voice.h"
#include "src/maproom/voice_service.h"

namespace vo::maproom {

namespace {

using namespace commands;

// ensure_room_thread comes before the snapshot, so the state returned is read after that call. No
// other handler here makes it.
Reply w_maproom_state(Context& ctx, const Args&) {
  VO_CLIENT(RoomClient, client);
  ensure_room_thread(client.room);
  return write_state_json(room_state_snapshot(client.room));
}
Reply w_maproom_create(Context& ctx, const Args&) {
  VO_CLIENT(RoomClient, client);
  return write_state_json(maproom_create(client.room));
}
// Handlers that read arguments name the Args parameter and declare kName, which is the command
// name as it stands in kEntries; keep the two spellings equal. Arguments are decoded ahead of the
// client in each of them.
Reply w_maproom_join(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_join";
  VO_TEXT(room, "room");
  VO_CLIENT(RoomClient, client);
  auto joined = maproom_join(client.room, room);
  // A failed join passes its error on unchanged; only a success is written as state.
  if (!joined) return std::unexpected(joined.error());
  return write_state_json(*joined);
}
// Leaving has no outcome to report, so the reply is null whether or not a room was joined.
Reply w_maproom_leave(Context& ctx, const Args&) {
  VO_CLIENT(RoomClient, client);
  maproom_leave(client.room);
  return reply_null();
}
// A missing label is handed on as an empty optional, leaving the choice of a default to
// maproom_add_mark.
Reply w_maproom_add_mark(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_add_mark";
  VO_OPT_TEXT(label, "label");
  VO_CLIENT(RoomClient, client);
  return reply_done(maproom_add_mark(client.room, label));
}
Reply w_maproom_add_mark_px(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_add_mark_px";
  VO_NUMBER(px, "px");
  VO_NUMBER(py, "py");
  VO_OPT_TEXT(label, "label");
  VO_CLIENT(RoomClient, client);
  return reply_done(maproom_add_mark_px(client.room, px, py, label));
}
Reply w_maproom_add_note_px(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_add_note_px";
  VO_NUMBER(px, "px");
  VO_NUMBER(py, "py");
  VO_TEXT(text, "text");
  VO_CLIENT(RoomClient, client);
  return reply_done(maproom_add_note_px(client.room, px, py, text));
}
// The points go through the record reader: each is an object with `px` and `py` (a repeated
// key refused) or a pair [px, py].
Decoded<std::vector<MaproomPointPx>> arg_points_px(std::string_view name, std::string_view key, const Args& a) {
  // A bytes payload or a missing key: the decoder's own text.
  if (a.raw_bytes() || !a.find(key)) return std::unexpected(arg_json(name, key, a).error());
  // The key is known to be present here, so an empty result means the second reading failed, not
  // that the argument is missing. The branch above takes error() from arg_json without a test, so
  // it depends on arg_json failing for a bytes payload and for a missing key.
  std::optional<json::Value> records = a.find_for_records(key);
  if (!records) return std::unexpected(invalid_args(name, key, "the arguments cannot be read again"));
  // The reader's error gives only the reason; invalid_args adds the command and key it belongs to.
  auto read = read_points_px(*records);
  if (!read) return std::unexpected(invalid_args(name, key, read.error()));
  return std::move(*read);
}

// The points need their own decoder, which takes kName explicitly so that its errors carry this
// command's name.
Reply w_maproom_add_line_px(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_add_line_px";
  VO_ARG(points, arg_points_px(kName, "points", a));
  VO_CLIENT(RoomClient, client);
  return reply_done(maproom_add_line_px(client.room, points));
}
// Removing one overlay takes both kind and id, while clearing below takes the kind alone.
Reply w_maproom_remove_overlay(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_remove_overlay";
  VO_TEXT(kind, "kind");
  VO_TEXT(id, "id");
  VO_CLIENT(RoomClient, client);
  return reply_done(maproom_remove_overlay(client.room, kind, id));
}
Reply w_maproom_clear_overlays(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_clear_overlays";
  VO_TEXT(kind, "kind");
  VO_CLIENT(RoomClient, client);
  return reply_done(maproom_clear_overlays(client.room, kind));
}
Reply w_maproom_set_color(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_set_color";
  VO_TEXT(color, "color");
  VO_CLIENT(RoomClient, client);
  return reply_done(maproom_set_color(client.room, color));
}
// The argument key is "profileId" in camel case; callers depend on that spelling, not on the local
// variable's.
Reply w_maproom_set_profile_loaded(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_set_profile_loaded";
  VO_TEXT(profile_id, "profileId");
  VO_FLAG(loaded, "loaded");
  VO_CLIENT(RoomClient, client);
  return reply_done(maproom_set_profile_loaded(client.room, profile_id, loaded));
}
Reply w_maproom_set_allow_profiles(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_set_allow_profiles";
  VO_FLAG(allow, "allow");
  VO_CLIENT(RoomClient, client);
  return reply_done(maproom_set_allow_profiles(client.room, allow));
}
// The payload arrives as one text argument and is passed on as text; it is not parsed in this
// handler.
Reply w_maproom_send_json(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "maproom_send_json";
  VO_TEXT(payload, "payload");
  VO_CLIENT(RoomClient, client);
  return reply_done(maproom_send_json(client.room, payload));
}
Reply w_maproom_friends_presence(Context& ctx, const Args&) {
  VO_CLIENT(RoomClient, client);
  return reply_done(maproom_friends_presence(client.room));
}
// The range may be left out here and then becomes "normal", whereas voice_set_range requires one.
Reply w_voice_set_presence(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "voice_set_presence";
  VO_FLAG(active, "active");
  VO_OPT_TEXT(range, "range");
  VO_CLIENT(RoomClient, client);
  voice_set_presence(client.room, active, range ? *range : std::string("normal"));
  return reply_null();
}
Reply w_voice_set_range(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "voice_set_range";
  VO_TEXT(range, "range");
  VO_CLIENT(RoomClient, client);
  voice_set_range(client.room, range);
  return reply_null();
}
Reply w_voice_set_share(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "voice_set_share";
  VO_TEXT(field, "field");
  VO_FLAG(enabled, "enabled");
  VO_CLIENT(RoomClient, client);
  return reply_done(voice_set_share(client.room, field, enabled));
}
// ptt_buttons is dereferenced without a test, so whoever builds the RoomClient must set it.
Reply w_voice_ptt_buttons(Context& ctx, const Args&) {
  VO_CLIENT(RoomClient, client);
  return reply_json(json::Value(ptt_button_names(*client.ptt_buttons)));
}
// Sends a fixed message to the room and answers null, whatever becomes of the message.
Reply w_voice_track_ready(Context& ctx, const Args&) {
  VO_CLIENT(RoomClient, client);
  send_room_message(client.room, R"({"type":"voice_track_ready"})");
  return reply_null();
}
// Uses only the room's environment, not its connection state. The body is optional JSON, a failure
// is returned as the command's error, and a success is written out as JSON text.
Reply w_friends_api(Context& ctx, const Args& a) {
  static constexpr std::string_view kName = "friends_api";
  VO_TEXT(method, "method");
  VO_TEXT(path, "path");
  VO_OPT_JSON(body, "body");
  VO_CLIENT(RoomClient, client);
  auto answer = friends_api_request(friends_api_env(client.room.env), method, path, body);
  if (!answer) return std::unexpected(answer.error());
  return json::write(*answer);
}

// Short names keep the table below to one line per command.
constexpr Kind S = Kind::Sync;
constexpr Kind A = Kind::Async;

// A handler can be reached only through its row here, so a new command needs both. friends_api is
// the one asynchronous row; the others are synchronous, so their handlers should not wait long.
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

// The span looks at a constant array with static lifetime, so callers may keep it.
std::span<const commands::CommandEntry> command_entries() { return kEntries; }

// A null client still gives a module with the full command list, but no RoomClient is provided
// with it, and every handler in the table asks for one.
commands::Module module(std::shared_ptr<RoomClient> client) {
  commands::Module m;
  m.name = "maproom";
  m.commands = kEntries;
  if (client) m.clients.provide(std::move(client));
  return m;
}

}  // namespace vo::maproom
