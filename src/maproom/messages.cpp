/*
 * Turns each JSON text from the room server into changes of the shared room record.
 * handle_room_message parses the text and picks a branch by its "type"; the branch reads its
 * fields through the optional readers, changes the record inside with_shared and then calls
 * emit_room_state. Marks, notes and lines are built outside the lock by the upsert functions, so
 * those must be called outside a with_shared block. Voice, friends and chat messages leave the
 * record alone and go on to the pages as events.
 */
#include "src/maproom/messages.h"
#include "src/app/event_names.h"

namespace vo::maproom {
namespace {

// Tells a member that is present but null from one that is absent, which the typed readers below
// report alike. handle_update relies on the difference.
bool has(const json::Value& v, std::string_view key) { return v.is_object() && v.contains(key); }

std::optional<double> opt_number(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(key);
  if (it == v.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::optional<bool> opt_bool(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(key);
  if (it == v.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

// The pointer refers into v and holds only as long as v does.
const json::Value* member(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// Each element goes through its own upsert, so one malformed entry is skipped and the others still
// apply. Nothing is cleared here: handle_joined empties the lists first, while a loaded profile is
// merged into what the room already shows.
void apply_item_arrays(Room& room, const json::Value& msg) {
  if (const auto* a = member(msg, "marks"); a && a->is_array())
    for (const auto& e : *a) upsert_room_mark(room, e);
  if (const auto* a = member(msg, "notes"); a && a->is_array())
    for (const auto& e : *a) upsert_room_note(room, e);
  if (const auto* a = member(msg, "lines"); a && a->is_array())
    for (const auto& e : *a) upsert_room_line(room, e);
}

// Maps an item type to its list in the record, so that handle_item_message can serve three kinds.
// The primary template has no body: a new item type needs its own specialisation.
template <typename T>
std::vector<T>& list_of(MaproomShared& s);
template <>
std::vector<MaproomMark>& list_of(MaproomShared& s) { return s.pub.marks; }
template <>
std::vector<MaproomNote>& list_of(MaproomShared& s) { return s.pub.notes; }
template <>
std::vector<MaproomLine>& list_of(MaproomShared& s) { return s.pub.lines; }

// The type name doubles as the member that holds the item:
// {"type":"mark","action":"add","mark":{...}}. A missing or unknown action changes nothing, yet
// the state is still announced.
template <typename T>
void handle_item_message(Room& room, const json::Value& msg, std::string_view type,
                         void (*reader)(Room&, const json::Value&)) {
  auto action = message_opt_string(msg, "action");
  auto player = message_opt_string(msg, "playerId");
  if (action == "add") {
    if (const auto* item = member(msg, type)) reader(room, *item);
  } else if (action == "remove") {
    if (auto id = message_opt_string(msg, "id"))
      with_shared(room, [&](MaproomShared& s) { remove_room_items_by_id(list_of<T>(s), *id); });
  } else if (action == "clear") {
    with_shared(room, [&](MaproomShared& s) { clear_player_items(list_of<T>(s), player); });
  }
  emit_room_state(room);
}

// A join replaces the room's content. The lists are emptied before the message's items are
// applied, otherwise items of the previous room would stay beside the new ones. The state is
// announced once, after the last step.
void handle_joined(Room& room, const json::Value& msg) {
  auto room_code = message_opt_string(msg, "room");
  auto player_id = message_opt_string(msg, "playerId");
  auto owner = message_opt_string(msg, "ownerDiscordId");
  bool allow = opt_bool(msg, "allowSavedOverlays").value_or(true);
  with_shared(room, [&](MaproomShared& s) {
    s.pub.connected = true;
    // The server's code wins; the pending one stands in when the message names none. With neither,
    // the current room stays.
    if (room_code) s.pub.room = room_code;
    else if (s.pendingRoom) s.pub.room = s.pendingRoom;
    s.pub.playerId = player_id;
    s.pub.error.reset();
    s.pub.status.reset();
    s.pub.players.clear();
    s.pub.marks.clear();
    s.pub.notes.clear();
    s.pub.lines.clear();
    s.pub.ownerDiscordId = owner;
    s.pub.allowSavedOverlays = allow;
  });
  apply_item_arrays(room, msg);
  if (const auto* players = member(msg, "players"); players && players->is_array()) {
    for (const auto& e : *players) {
      MaproomPlayer p = read_room_player(room, e);
      // Later messages find a player by id, so an entry without one could not be updated or
      // removed.
      if (p.id.empty()) continue;
      // The server's list may name a player twice; the room keeps one entry per id.
      with_shared(room, [&](MaproomShared& s) { put_item_in_place(s.pub.players, std::move(p), "players"); });
    }
  }
  // When the message yields no players, the list would be empty although this client is in the
  // room. Its own entry is then built from the message's top-level fields, provided the server
  // gave it an id.
  with_shared(room, [&](MaproomShared& s) {
    if (!s.pub.players.empty() || !s.pub.playerId) return;
    MaproomPlayer own;
    own.id = *s.pub.playerId;
    auto lat = opt_number(msg, "lat");
    auto lon = opt_number(msg, "long");
    if (lat && lon) {
      PixelPos p = room_world_to_pixel(room, *lat, *lon);  // room lock, then settings lock
      own.px = p.px;
      own.py = p.py;
    }
    own.name = message_opt_string(msg, "name").value_or("?");
    own.color = message_opt_string(msg, "color");
    own.dinosaur = message_opt_string(msg, "dinosaur");
    own.lastUpdate = opt_number(msg, "lastUpdate");
    s.pub.players.push_back(std::move(own));
  });
  emit_room_state(room);
}

// Updates only a player already listed; an unknown id adds nobody.
void handle_update(Room& room, const json::Value& msg) {
  std::string id = message_opt_string(msg, "playerId").value_or("");
  with_shared(room, [&](MaproomShared& s) {
    auto it = std::find_if(s.pub.players.begin(), s.pub.players.end(),
                           [&](const MaproomPlayer& p) { return p.id == id; });
    if (it == s.pub.players.end()) return;
    auto lat = opt_number(msg, "lat");
    auto lon = opt_number(msg, "long");
    // Two numbers move the player. If either member is present without such a pair, as in
    // {"lat":null,"long":null}, the position is cleared. With both absent the old position stays.
    if (lat && lon) {
      PixelPos p = room_world_to_pixel(room, *lat, *lon);
      it->px = p.px;
      it->py = p.py;
    } else if (has(msg, "lat") || has(msg, "long")) {
      it->px.reset();
      it->py.reset();
    }
    // A null dinosaur clears the field, while lastUpdate is only ever replaced by a number.
    if (has(msg, "dinosaur")) it->dinosaur = message_opt_string(msg, "dinosaur");
    if (auto t = opt_number(msg, "lastUpdate")) it->lastUpdate = t;
  });
  emit_room_state(room);
}

void forward(Room& room, std::string_view event, std::string_view text) {
  // Forwarded as received: the members keep the server's order.
  auto ordered = json::parse_ordered(text);
  if (ordered && room.env.emit) room.env.emit(event, json::write(*ordered));
}

}  // namespace

// A value of another type reads as absent, so callers that assign the result directly clear the
// field on null.
std::optional<std::string> message_opt_string(const json::Value& msg, std::string_view key) {
  const auto* v = member(msg, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// Elements that are not strings are skipped: ["a",3,"b"] gives "a" and "b".
std::vector<std::string> message_string_list(const json::Value& msg, std::string_view key) {
  std::vector<std::string> out;
  const auto* v = member(msg, key);
  if (v == nullptr || !v->is_array()) return out;
  for (const auto& e : *v)
    if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

std::string room_error_text(const std::optional<std::string>& code) {
  if (!code) return "ERROR";
  if (*code == "ROOM_FULL") return "La sala está llena.";
  if (*code == "ROOM_NOT_FOUND") return "Sala no encontrada. Pide el código otra vez.";
  if (*code == "NOT_OWNER") return "Solo el creador de la sala puede cambiar ese ajuste.";
  if (*code == "OVERLAYS_LOCKED") return "El creador bloqueó los perfiles guardados en esta sala.";
  if (*code == "PROFILE_NOT_FOUND") return "No se encontró el perfil guardado.";
  // A code without a text of its own is stored as received.
  return *code;
}

void upsert_room_mark(Room& room, const json::Value& v) {
  auto id = message_opt_string(v, "id");
  if (!id) return;
  MaproomMark m;
  m.id = *id;
  // A missing coordinate counts as 0 here, whereas a note without both coordinates is dropped.
  PixelPos p = room_world_to_pixel(room, opt_number(v, "lat").value_or(0), opt_number(v, "long").value_or(0));
  m.px = p.px;
  m.py = p.py;
  m.label = message_opt_string(v, "label");
  // Presence decides, not value: "ownerName":null leaves the name empty even when profileName is
  // set.
  m.ownerName = has(v, "ownerName") ? message_opt_string(v, "ownerName") : message_opt_string(v, "profileName");
  m.playerId = message_opt_string(v, "playerId");
  m.ownerDiscordId = message_opt_string(v, "ownerDiscordId");
  m.profileId = message_opt_string(v, "profileId");
  with_shared(room, [&](MaproomShared& s) { upsert_item(s.pub.marks, std::move(m), "marks"); });
}

void upsert_room_note(Room& room, const json::Value& v) {
  auto id = message_opt_string(v, "id");
  auto lat = opt_number(v, "lat");
  auto lon = opt_number(v, "long");
  if (!id || !lat || !lon) return;
  MaproomNote n;
  n.id = *id;
  PixelPos p = room_world_to_pixel(room, *lat, *lon);
  n.px = p.px;
  n.py = p.py;
  n.text = message_opt_string(v, "text").value_or("");
  n.playerId = message_opt_string(v, "playerId");
  n.ownerDiscordId = message_opt_string(v, "ownerDiscordId");
  n.profileId = message_opt_string(v, "profileId");
  with_shared(room, [&](MaproomShared& s) { upsert_item(s.pub.notes, std::move(n), "notes"); });
}

void upsert_room_line(Room& room, const json::Value& v) {
  auto id = message_opt_string(v, "id");
  const auto* points = member(v, "points");
  if (!id || points == nullptr || !points->is_array()) return;
  MaproomLine l;
  l.id = *id;
  // Points that do not convert are left out and the rest are joined. Of three points with one
  // unreadable, two remain and the line is kept; of two, one remains and the line is dropped,
  // leaving any stored line with that id unchanged.
  for (const auto& e : *points)
    if (auto p = latlong_to_pixel(room, e)) l.points.push_back(*p);
  if (l.points.size() < 2) return;
  l.color = message_opt_string(v, "color");
  l.playerId = message_opt_string(v, "playerId");
  l.ownerDiscordId = message_opt_string(v, "ownerDiscordId");
  l.profileId = message_opt_string(v, "profileId");
  with_shared(room, [&](MaproomShared& s) { upsert_item(s.pub.lines, std::move(l), "lines"); });
}

MaproomPlayer read_room_player(const Room& room, const json::Value& v) {
  MaproomPlayer p;
  // "playerId" is consulted only when "id" is absent. An "id" that is not a string gives an empty
  // id, which callers must check before storing the player.
  const json::Value* id = member(v, "id");
  if (id == nullptr) id = member(v, "playerId");
  p.id = (id != nullptr && id->is_string()) ? id->get<std::string>() : "";
  p.name = message_opt_string(v, "name").value_or("?");
  p.color = message_opt_string(v, "color");
  auto lat = opt_number(v, "lat");
  auto lon = opt_number(v, "long");
  if (lat && lon) {
    PixelPos px = room_world_to_pixel(room, *lat, *lon);
    p.px = px.px;
    p.py = px.py;
  }
  p.dinosaur = message_opt_string(v, "dinosaur");
  p.lastUpdate = opt_number(v, "lastUpdate");
  return p;
}

void handle_room_message(Room& room, std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return;
  const json::Value& msg = *parsed;
  auto type = message_opt_string(msg, "type");
  if (!type) return;
  const std::string& t = *type;

  if (t == "mark") return handle_item_message<MaproomMark>(room, msg, "mark", upsert_room_mark);
  if (t == "note") return handle_item_message<MaproomNote>(room, msg, "note", upsert_room_note);
  if (t == "line") return handle_item_message<MaproomLine>(room, msg, "line", upsert_room_line);
  if (t == "error") {
    auto code = message_opt_string(msg, "code");
    std::string stored = room_error_text(code);
    // These two codes also end the stay in the room; other errors only set the text and keep the
    // content.
    bool leaves = code == "ROOM_FULL" || code == "ROOM_NOT_FOUND";
    with_shared(room, [&](MaproomShared& s) {
      if (leaves) {
        leave_room_content(s);
        s.pub.status.reset();
      }
      // Written after leave_room_content, so the text holds whatever that call resets.
      s.pub.error = stored;
    });
    return emit_room_state(room);
  }
  if (t == "joined" || t == "created") return handle_joined(room, msg);
  if (t == "update") return handle_update(room, msg);
  if (t == "player_joined") {
    std::string pid = message_opt_string(msg, "playerId").value_or("");
    // The old entry is removed before the new one is appended, so a returning player appears once,
    // at the end of the list, with no fields left over from before.
    if (!pid.empty()) with_shared(room, [&](MaproomShared& s) { remove_room_items_by_id(s.pub.players, pid); });
    MaproomPlayer p = read_room_player(room, msg);
    // Covers an "id" that is present but empty or not a string, for which the reader does not fall
    // back to playerId.
    if (p.id.empty()) p.id = pid;
    if (!p.id.empty()) with_shared(room, [&](MaproomShared& s) { append_room_item(s.pub.players, std::move(p), "players"); });
    return emit_room_state(room);
  }
  if (t == "player_left") {
    if (auto pid = message_opt_string(msg, "playerId"))
      with_shared(room, [&](MaproomShared& s) { remove_room_items_by_id(s.pub.players, *pid); });
    return emit_room_state(room);
  }
  if (t == "color_changed") {
    std::string pid = message_opt_string(msg, "playerId").value_or("");
    auto color = message_opt_string(msg, "color");
    with_shared(room, [&](MaproomShared& s) {
      for (auto& p : s.pub.players)
        if (p.id == pid) {
          // A message without a color string clears the player's color.
          p.color = color;
          break;
        }
    });
    return emit_room_state(room);
  }
  // Taken as the complete settings, not as a change: a missing owner clears the stored one and a
  // missing flag returns to true.
  if (t == "room_settings") {
    auto owner = message_opt_string(msg, "ownerDiscordId");
    bool allow = opt_bool(msg, "allowSavedOverlays").value_or(true);
    with_shared(room, [&](MaproomShared& s) {
      s.pub.ownerDiscordId = owner;
      s.pub.allowSavedOverlays = allow;
    });
    return emit_room_state(room);
  }
  if (t == "profile_loaded") {
    apply_item_arrays(room, msg);
    return emit_room_state(room);
  }
  // Here the three arrays hold ids, not objects as in profile_loaded. They are removed under one
  // lock, so no reader of the record sees the profile half gone.
  if (t == "profile_unloaded") {
    auto marks = message_string_list(msg, "marks");
    auto notes = message_string_list(msg, "notes");
    auto lines = message_string_list(msg, "lines");
    with_shared(room, [&](MaproomShared& s) {
      remove_room_items_in(s.pub.marks, marks);
      remove_room_items_in(s.pub.notes, notes);
      remove_room_items_in(s.pub.lines, lines);
    });
    return emit_room_state(room);
  }
  if (t == "room_expired") {
    with_shared(room, [&](MaproomShared& s) {
      leave_room_content(s);
      s.pub.error = "La sala expiró.";
    });
    return emit_room_state(room);
  }
  // The received text is passed on instead of msg, since forward parses it again to keep the
  // member order.
  if (t == "voice_state") return forward(room, events::kVoiceState, text);
  if (t == "voice_share_denied") return forward(room, events::kVoiceShareDenied, text);
  // These three share one event; the forwarded message still carries its "type", which tells them
  // apart.
  if (t == "friend_update" || t == "chat_message" || t == "friends_snapshot") return forward(room, events::kFriendsWs, text);
}

}  // namespace vo::maproom
