#include "src/maproom/running.h"

#include <utility>

#include "src/maproom/connection.h"
#include "src/maproom/room_commands.h"
#include "src/maproom/voice_service.h"

namespace vo::maproom {

namespace {

JsonText state_json(const MaproomState& s) { return write_state_json(s); }

std::vector<MaproomPointPx> room_points(const std::vector<MapPoint>& points) {
  std::vector<MaproomPointPx> out;
  out.reserve(points.size());
  for (const MapPoint& p : points) out.push_back({p.px, p.py});
  return out;
}

}  // namespace

std::shared_ptr<RoomService> room_service(std::shared_ptr<RoomClient> client) {
  auto s = std::make_shared<RoomService>();
  Room* room = &client->room;
  // Every body keeps the client alive with it.
  s->ensure_room_thread = [client, room] { ensure_room_thread(*room); };
  s->send_room_message = [client, room](const std::string& text) { send_room_message(*room, text); };
  s->room_state_snapshot = [client, room] { return write_state_json(room_state_snapshot(*room)); };
  s->maproom_create = [client, room] { return state_json(maproom_create(*room)); };
  s->maproom_join = [client, room](const std::string& code) -> JsonText {
    auto joined = maproom_join(*room, code);
    if (!joined) return std::unexpected(joined.error());
    return state_json(*joined);
  };
  s->maproom_leave = [client, room]() -> Done {
    maproom_leave(*room);
    return {};
  };
  s->maproom_add_mark = [client, room](const std::optional<std::string>& label) {
    return maproom_add_mark(*room, label);
  };
  s->maproom_add_mark_px = [client, room](double px, double py, const std::optional<std::string>& label) {
    return maproom_add_mark_px(*room, px, py, label);
  };
  s->maproom_add_note_px = [client, room](double px, double py, const std::string& text) {
    return maproom_add_note_px(*room, px, py, text);
  };
  s->maproom_add_line_px = [client, room](const std::vector<MapPoint>& points) {
    return maproom_add_line_px(*room, room_points(points));
  };
  s->maproom_remove_overlay = [client, room](const std::string& kind, const std::string& id) {
    return maproom_remove_overlay(*room, kind, id);
  };
  s->maproom_clear_overlays = [client, room](const std::string& kind) { return maproom_clear_overlays(*room, kind); };
  s->maproom_set_color = [client, room](const std::string& color) { return maproom_set_color(*room, color); };
  s->maproom_set_profile_loaded = [client, room](const std::string& id, bool loaded) {
    return maproom_set_profile_loaded(*room, id, loaded);
  };
  s->maproom_set_allow_profiles = [client, room](bool allow) { return maproom_set_allow_profiles(*room, allow); };
  s->maproom_send_json = [client, room](const std::string& payload) { return maproom_send_json(*room, payload); };
  s->maproom_friends_presence = [client, room] { return maproom_friends_presence(*room); };
  s->voice_ptt_buttons = [client] { return ptt_button_names(*client->ptt_buttons); };
  provide_voice_services(*s, std::shared_ptr<Room>(client, room), friends_api_env(client->room.env));
  return s;
}

commands::Module running_module(std::shared_ptr<RoomClient> client) {
  commands::Module m = module(room_service(client));
  RoomClient* c = client.get();
  m.services.provide(std::make_shared<commands::PresenceClient>(
      commands::PresenceClient{[client, c](double x_cm, double y_cm, std::optional<double> heading_deg) {
        send_presence_update(c->room, c->throttle, x_cm, y_cm, 0.0, heading_deg);
      }}));
  return m;
}

}  // namespace vo::maproom
