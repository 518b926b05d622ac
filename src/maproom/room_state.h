#pragma once
// The one map-room record of the process: what the frontend sees of the current room, the
// queue of texts waiting for the room socket, and the few operations every other room
// module goes through. Everything sits behind the room lock; the lock is held only for
// in-memory work, never while emitting, sleeping or doing network input or output.
//
// Lock order: the room lock may be held while the calibration source takes the settings
// lock for a moment, never the reverse.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/calibration.h"
#include "src/base/bell.h"
#include "src/base/clock.h"
#include "src/base/json.h"

namespace vo::maproom {

struct MaproomPlayer {
  std::string id;
  std::string name;
  std::optional<std::string> color;
  std::optional<double> px, py;
  std::optional<std::string> dinosaur;
  std::optional<double> lastUpdate;
};

struct MaproomMark {
  std::string id;
  std::optional<std::string> label;
  double px = 0, py = 0;
  std::optional<std::string> ownerName, playerId, ownerDiscordId, profileId;
};

struct MaproomNote {
  std::string id;
  std::string text;
  double px = 0, py = 0;
  std::optional<std::string> playerId, ownerDiscordId, profileId;
};

struct PixelPos {
  double px = 0, py = 0;
};

struct MaproomLine {
  std::string id;
  std::optional<std::string> color;
  std::vector<PixelPos> points;
  std::optional<std::string> playerId, ownerDiscordId, profileId;
};

struct MaproomState {
  bool connected = false;
  std::optional<std::string> room;
  std::optional<std::string> playerId;
  std::vector<MaproomPlayer> players;
  std::vector<MaproomMark> marks;
  std::vector<MaproomNote> notes;
  std::vector<MaproomLine> lines;
  std::optional<std::string> ownerDiscordId;
  bool allowSavedOverlays = false;
  std::optional<std::string> error;
  std::optional<std::string> status;
};

struct MaproomShared {
  MaproomState pub;
  std::vector<std::string> outgoing;
  std::optional<std::string> pendingRoom;
  std::optional<std::string> voiceRange;
  bool voiceActive = false;
};

// A position sample of the movement tracker, world centimetres.
struct WorldSample {
  double x = 0, y = 0, z = 0;
};

// What the room needs of the rest of the program; each member may be left empty in tests
// (an empty member behaves as "nothing there").
struct Room;

struct RoomEnv {
  // Emits an event to every window with a payload already written as JSON; failures ignored.
  std::function<void(std::string_view event, const std::string& payload_json)> emit;
  // The calibration of the current basemap source (may take the settings lock briefly).
  std::function<core::RawCalibration()> calibration;
  // The stored platform token, none while signed out.
  std::function<std::optional<std::string>()> load_token;
  // Rung when a sign-in stores a token: signed out, the connection loop sleeps on it instead
  // of looking for a token every 2 s. None: it looks every 2 s.
  Bell* token_saved = nullptr;
  // The platform base URL (scheme and host, no trailing "/").
  std::function<std::string()> base_url;
  // The last sample of the movement tracker (takes the position lock itself).
  std::function<std::optional<WorldSample>()> last_sample;
  // A random version-4 UUID in lower-case hexadecimal with hyphens.
  std::function<std::string()> new_uuid;
  // Sleeps of the connection loop and the presence throttle's instants.
  Clock* clock = nullptr;
  // Starts the connection loop; empty: a thread of its own running room_connection_thread.
  std::function<void(Room&)> start_connection;
  // An extra CA file for the room socket (else VAELMOR_CA_FILE, then the system store only).
  std::optional<std::string> ca_file;
};

// The shared record, its lock and the environment. One per process in the program; tests
// make their own.
// While the connection loop serves a socket, "maproom://state" is gathered: a change only
// marks the state as due, and the loop sends one whole snapshot, the latest, at most
// kStateGatherWindow after the first change it holds (or as soon as the socket falls quiet).
// A flood of room messages so costs a snapshot per window, not one per message.
struct StateGathering {
  std::mutex mu;
  bool active = false;
  std::optional<double> due_since;  // clock time of the first change not yet sent
};
inline constexpr std::chrono::milliseconds kStateGatherWindow{30};

struct Room {
  explicit Room(RoomEnv env_in) : env(std::move(env_in)) {}
  RoomEnv env;
  mutable std::mutex mu;
  std::optional<MaproomShared> shared;  // absent until its first writer creates it
  // Told (under `mu`) whenever `voiceActive` is written: the push-to-talk watcher waits on it.
  std::condition_variable voice_changed;
  Clock& clock() const { return env.clock != nullptr ? *env.clock : system_clock(); }
  core::RawCalibration calibration() const;
  std::atomic<bool> thread_started{false};
  StateGathering gathering;
};

inline constexpr std::string_view kNeedRoom = "Primero entra en una sala.";

// Runs `f(MaproomShared&)` under the room lock, creating the record when missing.
template <typename F>
auto with_shared_created(Room& room, F&& f) {
  std::lock_guard lock(room.mu);
  if (!room.shared) room.shared.emplace();
  return f(*room.shared);
}
// Runs `f(MaproomShared&)` under the room lock only when the record exists.
template <typename F>
void with_shared(Room& room, F&& f) {
  std::lock_guard lock(room.mu);
  if (room.shared) f(*room.shared);
}

// JSON form: declared member order, compact, every optional written as null and non-finite
// pixel positions as null.
std::string write_state_json(const MaproomState& state);

MaproomState room_state_snapshot(const Room& room);
// Snapshot under the lock, then "maproom://state" with the lock released; while gathering,
// only marks the state as due.
void emit_room_state(Room& room);
// The connection loop's side of gathering: begins it; sends the due state when its window
// is over (or at once with `now`); the time until it must be sent (none: nothing is due);
// ends it, sending what is due.
void begin_room_state_gathering(Room& room);
void send_due_room_state(Room& room, bool now = false);
std::optional<std::chrono::milliseconds> room_state_due_in(Room& room);
void end_room_state_gathering(Room& room);

// The most items a room list keeps (players, marks, notes, lines); far above any real room.
inline constexpr size_t kRoomListCap = 5000;
// Drops the connection's room: `connected` false, room, pendingRoom and status cleared,
// `error` = text. Dropped when the record does not exist; emits in both cases.
void set_room_error(Room& room, std::string_view text);
// Success when the record exists, is connected and has a room; else kNeedRoom.
std::expected<void, std::string> require_room(const Room& room);
// Appends a complete JSON text to the outgoing queue (creating the record); never fails.
void send_room_message(Room& room, std::string text);

// World centimetres (lat along X, long along Y) to basemap pixels of a calibration.
PixelPos calibrated_world_to_pixel(const core::RawCalibration& cal, double lat, double lon);
PixelPos room_world_to_pixel(const Room& room, double lat, double lon);
// An object with numeric `lat` and `long`, converted; else nothing.
std::optional<PixelPos> latlong_to_pixel(const Room& room, const json::Value& v);

// List operations over the record itself (the caller holds the room lock).
template <typename T>
void remove_room_items_by_id(std::vector<T>& list, std::string_view id) {
  std::erase_if(list, [&](const T& item) { return item.id == id; });
}
void warn_room_list_capped(std::string_view what, size_t dropped);
// Drops the oldest items past kRoomListCap, with a warning naming the list.
template <typename T>
void cap_room_list(std::vector<T>& list, std::string_view what) {
  if (list.size() <= kRoomListCap) return;
  size_t extra = list.size() - kRoomListCap;
  list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(extra));
  warn_room_list_capped(what, extra);
}
// Appends (the newest last), keeping the list within its cap.
template <typename T>
void append_room_item(std::vector<T>& list, T item, std::string_view what) {
  list.push_back(std::move(item));
  cap_room_list(list, what);
}
template <typename T>
void upsert_item(std::vector<T>& list, T item, std::string_view what = "items") {
  remove_room_items_by_id(list, item.id);
  append_room_item(list, std::move(item), what);
}
// One entry per id: a repeat replaces the entry it repeats, where that entry stands.
template <typename T>
void put_item_in_place(std::vector<T>& list, T item, std::string_view what) {
  auto it = std::find_if(list.begin(), list.end(), [&](const T& e) { return e.id == item.id; });
  if (it != list.end()) *it = std::move(item);
  else append_room_item(list, std::move(item), what);
}
template <typename T>
void clear_player_items(std::vector<T>& list, const std::optional<std::string>& player_id) {
  std::erase_if(list, [&](const T& item) {
    if (item.profileId) return false;
    if (!player_id) return true;
    return item.playerId && *item.playerId == *player_id;
  });
}
template <typename T>
void remove_room_items_in(std::vector<T>& list, const std::vector<std::string>& ids) {
  std::erase_if(list, [&](const T& item) {
    for (const auto& id : ids)
      if (item.id == id) return true;
    return false;
  });
}
void clear_own_lines(MaproomShared& shared, const std::optional<std::string>& player_id);
// Room, pendingRoom and playerId cleared, the four lists emptied.
void leave_room_content(MaproomShared& shared);

}  // namespace vo::maproom
