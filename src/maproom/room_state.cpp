/*
 * Holds the operations on the room record and publishes it as JSON. Changes are made under the
 * room lock; emit_room_state then copies the public part, releases the lock, and writes and emits
 * the copy. Between begin_room_state_gathering and end_room_state_gathering it just marks a due
 * time, and send_due_room_state later sends one snapshot for the changes gathered. Gathering has
 * its own mutex, released before the room lock is taken, so the two are not nested here. The
 * remaining functions convert world centimetres to pixels and clear parts of the record.
 */
#include "src/maproom/room_state.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "src/app/event_names.h"
#include "src/base/log.h"

namespace vo::maproom {
namespace {

using json::Ordered;

// JSON has no form for NaN or infinity, so such a number is written as null.
Ordered num(double d) { return std::isfinite(d) ? Ordered(d) : Ordered(nullptr); }
Ordered opt_num(const std::optional<double>& d) { return d ? num(*d) : Ordered(nullptr); }

Ordered player_json(const MaproomPlayer& p) {
  Ordered o = Ordered::object();
  o["id"] = p.id;
  o["name"] = p.name;
  o["color"] = json::or_null(p.color);
  o["px"] = opt_num(p.px);
  o["py"] = opt_num(p.py);
  o["dinosaur"] = json::or_null(p.dinosaur);
  o["lastUpdate"] = opt_num(p.lastUpdate);
  return o;
}

Ordered mark_json(const MaproomMark& m) {
  Ordered o = Ordered::object();
  o["id"] = m.id;
  o["label"] = json::or_null(m.label);
  o["px"] = num(m.px);
  o["py"] = num(m.py);
  o["ownerName"] = json::or_null(m.ownerName);
  o["playerId"] = json::or_null(m.playerId);
  o["ownerDiscordId"] = json::or_null(m.ownerDiscordId);
  o["profileId"] = json::or_null(m.profileId);
  return o;
}

Ordered note_json(const MaproomNote& n) {
  Ordered o = Ordered::object();
  o["id"] = n.id;
  o["text"] = n.text;
  o["px"] = num(n.px);
  o["py"] = num(n.py);
  o["playerId"] = json::or_null(n.playerId);
  o["ownerDiscordId"] = json::or_null(n.ownerDiscordId);
  o["profileId"] = json::or_null(n.profileId);
  return o;
}

Ordered line_json(const MaproomLine& l) {
  Ordered o = Ordered::object();
  o["id"] = l.id;
  o["color"] = json::or_null(l.color);
  Ordered pts = Ordered::array();
  for (const auto& p : l.points) {
    Ordered q = Ordered::object();
    q["px"] = num(p.px);
    q["py"] = num(p.py);
    pts.push_back(std::move(q));
  }
  o["points"] = std::move(pts);
  o["playerId"] = json::or_null(l.playerId);
  o["ownerDiscordId"] = json::or_null(l.ownerDiscordId);
  o["profileId"] = json::or_null(l.profileId);
  return o;
}

template <typename T, typename F>
Ordered list_json(const std::vector<T>& items, F f) {
  Ordered a = Ordered::array();
  for (const auto& item : items) a.push_back(f(item));
  return a;
}

}  // namespace

core::RawCalibration Room::calibration() const {
  return env.calibration ? env.calibration() : core::default_calibration();
}

std::string write_state_json(const MaproomState& s) {
  // Keys are written in the order they are assigned, so moving a line here changes the text sent
  // to the pages.
  Ordered o = Ordered::object();
  o["connected"] = s.connected;
  o["room"] = json::or_null(s.room);
  o["playerId"] = json::or_null(s.playerId);
  o["players"] = list_json(s.players, player_json);
  o["marks"] = list_json(s.marks, mark_json);
  o["notes"] = list_json(s.notes, note_json);
  o["lines"] = list_json(s.lines, line_json);
  o["ownerDiscordId"] = json::or_null(s.ownerDiscordId);
  o["allowSavedOverlays"] = s.allowSavedOverlays;
  o["error"] = json::or_null(s.error);
  o["status"] = json::or_null(s.status);
  return json::write(o);
}

MaproomState room_state_snapshot(const Room& room) {
  std::lock_guard lock(room.mu);
  // Returns a full copy, so callers can read it without the lock; a missing record reads as the
  // default, disconnected state and is not created.
  return room.shared ? room.shared->pub : MaproomState{};
}

namespace {

void send_room_state_now(Room& room) {
  MaproomState snap = room_state_snapshot(room);  // the lock is released here
  if (room.env.emit) room.env.emit(events::kMaproomState, write_state_json(snap));
}

constexpr double kGatherSeconds = std::chrono::duration<double>(kStateGatherWindow).count();

}  // namespace

void emit_room_state(Room& room) {
  {
    std::lock_guard lock(room.gathering.mu);
    if (room.gathering.active) {
      // The first change alone sets the time. Later ones leave it, so a steady flow cannot keep
      // pushing the send back: with changes at 10.000 and 10.020 s the snapshot is due at 10.030
      // s.
      if (!room.gathering.due_since) room.gathering.due_since = room.clock().monotonic_seconds();
      return;
    }
  }
  send_room_state_now(room);
}

void begin_room_state_gathering(Room& room) {
  std::lock_guard lock(room.gathering.mu);
  room.gathering.active = true;
}

void send_due_room_state(Room& room, bool now) {
  {
    std::lock_guard lock(room.gathering.mu);
    auto& since = room.gathering.due_since;
    if (!since) return;
    // Clock readings are doubles: a window reached up to a microsecond early counts as over.
    if (!now && room.clock().monotonic_seconds() - *since + 1e-6 < kGatherSeconds) return;
    since.reset();  // a change from here on is due again, and goes out in a later snapshot
  }
  send_room_state_now(room);
}

// Adding 0.999 before the cast rounds up to whole milliseconds, so a caller sleeping this long
// does not wake just short of the window: 12.3 ms left gives 13. An overdue state gives 0, not a
// negative time.
std::optional<std::chrono::milliseconds> room_state_due_in(Room& room) {
  std::lock_guard lock(room.gathering.mu);
  if (!room.gathering.due_since) return std::nullopt;
  double left = *room.gathering.due_since + kGatherSeconds - room.clock().monotonic_seconds();
  return std::chrono::milliseconds(std::max<int64_t>(0, static_cast<int64_t>(left * 1000.0 + 0.999)));
}

void end_room_state_gathering(Room& room) {
  bool due = false;
  {
    std::lock_guard lock(room.gathering.mu);
    // Ending the gathering and taking the due mark happen under one lock. A concurrent
    // emit_room_state therefore either leaves its mark before this and is covered by the send
    // below, or finds gathering over and sends for itself.
    room.gathering.active = false;
    due = std::exchange(room.gathering.due_since, std::nullopt).has_value();
  }
  if (due) send_room_state_now(room);
}

void warn_room_list_capped(std::string_view what, size_t dropped) {
  VO_WARN("vaelmor_overlay_lib::maproom", "room list {} is full ({} items): dropped the {} oldest", what, kRoomListCap,
          dropped);
}

// The player id and the four lists stay in the record; leave_room_content is what empties those.
void set_room_error(Room& room, std::string_view text) {
  with_shared(room, [&](MaproomShared& s) {
    s.pub.connected = false;
    s.pub.room.reset();
    s.pendingRoom.reset();
    s.pub.status.reset();
    s.pub.error = std::string(text);
  });
  emit_room_state(room);
}

std::expected<void, std::string> require_room(const Room& room) {
  // The answer holds for this moment: the lock is released on return, so the room may be gone by
  // the time the caller queues its text.
  std::lock_guard lock(room.mu);
  if (room.shared && room.shared->pub.connected && room.shared->pub.room) return {};
  return std::unexpected(std::string(kNeedRoom));
}

void send_room_message(Room& room, std::string text) {
  // Takes the room lock itself, so it must not be called from inside with_shared or with the lock
  // held.
  with_shared_created(room, [&](MaproomShared& s) { s.outgoing.push_back(std::move(text)); });
}

// The inverse of pixel_to_room: lon gives px and lat gives py. With min_X = -100, max_X = 100 and
// a height of 1000, lat = -50000 gives 1000 * (-50 + 100) / 200 = 250. Each pair of bounds must
// differ, as their difference is the divisor.
PixelPos calibrated_world_to_pixel(const core::RawCalibration& cal, double lat, double lon) {
  double w = static_cast<double>(cal.image_width_px);
  double h = static_cast<double>(cal.image_height_px);
  return {w * (lon / 1000.0 - cal.min_Y) / (cal.max_Y - cal.min_Y),
          h * (lat / 1000.0 - cal.min_X) / (cal.max_X - cal.min_X)};
}

PixelPos room_world_to_pixel(const Room& room, double lat, double lon) {
  return calibrated_world_to_pixel(room.calibration(), lat, lon);
}

std::optional<PixelPos> latlong_to_pixel(const Room& room, const json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  auto lat = v.find("lat");
  auto lon = v.find("long");
  // Presence is tested before type, since an end iterator must not be dereferenced. A number
  // stored as text is refused, not converted.
  if (lat == v.end() || lon == v.end() || !lat->is_number() || !lon->is_number()) return std::nullopt;
  return room_world_to_pixel(room, lat->get<double>(), lon->get<double>());
}

void clear_own_lines(MaproomShared& shared, const std::optional<std::string>& player_id) {
  // Two empty optionals compare equal, so without a player id the lines that have no owner are
  // removed. clear_player_items differs there: it removes each item without a profile. Lines that
  // belong to a profile stay in both.
  std::erase_if(shared.pub.lines, [&](const MaproomLine& l) { return !l.profileId && l.playerId == player_id; });
}

// Takes no lock, so the caller must hold the room lock. Connection flag, status, error, owner id,
// the saved-overlays setting, queued texts and voice fields keep their values.
void leave_room_content(MaproomShared& s) {
  s.pub.room.reset();
  s.pendingRoom.reset();
  s.pub.playerId.reset();
  s.pub.players.clear();
  s.pub.marks.clear();
  s.pub.notes.clear();
  s.pub.lines.clear();
}

}  // namespace vo::maproom
