/*
 * Turns the JSON frames of numbered connections into room state and answers. on_frame parses a
 * frame, takes mu_ and dispatches on its type; enter, leave and item then change the rooms and
 * send with the lock still held, so send_ must not call back into the relay on the same thread.
 * room_of_ links a connection to its room and allows it one room at most.
 */
#include "tests/support/room_relay.h"

#include <fmt/format.h>

namespace vo::test {

namespace {

std::optional<std::string> text_of(const json::Value& msg, const char* key) {
  auto it = msg.find(key);
  if (it == msg.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<double> number_of(const json::Value& msg, const char* key) {
  auto it = msg.find(key);
  if (it == msg.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// Connections count from 0 and players from 1, so connection 0 is "p1" in whatever room it enters.
std::string player_id(size_t connection) { return fmt::format("p{}", connection + 1); }

}  // namespace

// Until a player has sent a position, the lat and long keys are left out rather than written as
// null.
json::Value RoomRelay::player_json(const Player& p) const {
  json::Value v = {{"id", p.id}, {"name", p.name}};
  if (p.lat && p.lon) {
    v["lat"] = *p.lat;
    v["long"] = *p.lon;
  }
  return v;
}

void RoomRelay::to_room(const RoomData& room, const json::Value& msg, std::optional<size_t> except) {
  std::string text = json::write(msg);
  for (const Player& p : room.players)
    if (!except || p.connection != *except) send_(p.connection, text);
}

void RoomRelay::enter(size_t connection, const std::string& code, const std::string& reply_type) {
  // Even a join to the room the player is already in counts as a departure and a new arrival,
  // which drops the stored position.
  leave(connection);
  RoomData& room = rooms_[code];
  Player me{connection, player_id(connection), fmt::format("Jugador {}", connection + 1), {}, {}};
  json::Value joined = {{"type", reply_type}, {"room", code}, {"playerId", me.id}, {"allowSavedOverlays", true}};
  joined["players"] = json::Value::array();
  for (const Player& p : room.players) joined["players"].push_back(player_json(p));
  joined["players"].push_back(player_json(me));
  joined["marks"] = json::Value(room.marks);
  joined["notes"] = json::Value(room.notes);
  joined["lines"] = json::Value(room.lines);
  json::Value announce = player_json(me);
  announce["type"] = "player_joined";
  announce["playerId"] = me.id;
  // Sent before the newcomer is in the list, so only the others receive it.
  to_room(room, announce);
  room.players.push_back(me);
  room_of_[connection] = code;
  send_(connection, json::write(joined));
}

void RoomRelay::leave(size_t connection) {
  auto at = room_of_.find(connection);
  if (at == room_of_.end()) return;
  RoomData& room = rooms_[at->second];
  std::erase_if(room.players, [&](const Player& p) { return p.connection == connection; });
  // The player is already erased here, so the notice reaches those who stay. An emptied room keeps
  // its items and can be joined again.
  to_room(room, {{"type", "player_left"}, {"playerId", player_id(connection)}});
  room_of_.erase(at);
}

void RoomRelay::item(size_t connection, const std::string& type, const json::Value& msg) {
  auto at = room_of_.find(connection);
  if (at == room_of_.end()) return;
  RoomData& room = rooms_[at->second];
  std::vector<json::Value>& list = type == "mark" ? room.marks : type == "note" ? room.notes : room.lines;
  std::string action = text_of(msg, "action").value_or("");
  std::string pid = player_id(connection);
  if (action == "add") {
    json::Value it = msg;
    it.erase("type");
    it.erase("action");
    // The counter is shared by all rooms and kinds: a first mark gets "m1" and a note after it
    // "n2". An id or playerId sent by the client is overwritten.
    it["id"] = fmt::format("{}{}", type.substr(0, 1), next_item_++);
    it["playerId"] = pid;
    if (type == "mark") it["ownerName"] = fmt::format("Jugador {}", connection + 1);
    list.push_back(it);
    to_room(room, {{"type", type}, {"action", "add"}, {"playerId", pid}, {type, it}});
  } else if (action == "remove") {
    auto id = text_of(msg, "id");
    if (!id) return;
    // Matches on the id alone, whoever added the item; the notice goes out even when nothing
    // matched.
    std::erase_if(list, [&](const json::Value& v) { return v.value("id", "") == *id; });
    to_room(room, {{"type", type}, {"action", "remove"}, {"id", *id}, {"playerId", pid}});
  } else if (action == "clear") {
    std::erase_if(list, [&](const json::Value& v) { return v.value("playerId", "") == pid; });
    to_room(room, {{"type", type}, {"action", "clear"}, {"playerId", pid}});
  }
}

void RoomRelay::on_frame(size_t connection, const std::string& text) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return;
  const json::Value& msg = *parsed;
  std::string type = text_of(msg, "type").value_or("");
  std::lock_guard lock(mu_);
  if (type == "create") {
    // The remainder keeps the code at six characters: the first room is ROOM01, the hundredth
    // ROOM00.
    enter(connection, fmt::format("ROOM{:02}", next_room_++ % 100), "created");
  } else if (type == "join") {
    std::string code = text_of(msg, "room").value_or("");
    // A failed join returns before enter, so the sender stays in its present room.
    if (!rooms_.contains(code)) {
      send_(connection, R"({"type":"error","code":"ROOM_NOT_FOUND"})");
      return;
    }
    enter(connection, code, "joined");
  } else if (type == "room_leave") {
    leave(connection);
  } else if (type == "mark" || type == "note" || type == "line") {
    item(connection, type, msg);
  } else if (type == "position") {
    auto at = room_of_.find(connection);
    auto lat = number_of(msg, "lat");
    auto lon = number_of(msg, "long");
    if (at == room_of_.end() || !lat || !lon) return;
    RoomData& room = rooms_[at->second];
    for (Player& p : room.players)
      if (p.connection == connection) {
        // Kept so that a later joiner finds the position in its "joined" reply.
        p.lat = lat;
        p.lon = lon;
      }
    json::Value update = {{"type", "update"}, {"playerId", player_id(connection)}, {"lat", *lat}, {"long", *lon}};
    if (auto dinosaur = text_of(msg, "dinosaur")) update["dinosaur"] = *dinosaur;
    to_room(room, update, connection);
  } else if (type == "color") {
    auto at = room_of_.find(connection);
    auto color = text_of(msg, "color");
    if (at == room_of_.end() || !color) return;
    // Passed on but not stored, so later joiners are not told the color.
    to_room(rooms_[at->second], {{"type", "color_changed"}, {"playerId", player_id(connection)}, {"color", *color}});
  }
}

void RoomRelay::on_close(size_t connection) {
  std::lock_guard lock(mu_);
  leave(connection);
}

std::optional<std::string> RoomRelay::room_of(size_t connection) const {
  std::lock_guard lock(mu_);
  auto at = room_of_.find(connection);
  if (at == room_of_.end()) return std::nullopt;
  return at->second;
}

}  // namespace vo::test
