/*
 * Turns voice commands into JSON texts for the room socket. The presence and range setters first
 * store the normalised range in the shared record, then queue the text, so a local reader may see
 * a change before the server does. Waiters sleep on voice_changed, which voice_set_presence
 * notifies.
 */
#include "src/maproom/voice.h"

#include "src/base/json.h"
#include "src/maproom/connection.h"

namespace vo::maproom {

std::string_view normalize_voice_range(std::optional<std::string_view> range) {
  if (range == "far") return "far";
  if (range == "near") return "near";
  return "normal";
}

// Members of these messages are written in ascending order of their names (a json::Value
// object keeps them so); the server does not depend on the order.
void voice_set_presence(Room& room, bool active, std::optional<std::string_view> range) {
  ensure_room_thread(room);
  std::string normal(normalize_voice_range(range));
  // The notify also runs when voice is switched off; a waiter then tests its condition again,
  // finds it false and sleeps on.
  with_shared_created(room, [&](MaproomShared& s) {
    s.voiceActive = active;
    s.voiceRange = normal;
    room.voice_changed.notify_all();
  });
  send_room_message(room, json::write(json::Value{{"type", "voice_presence"}, {"active", active}, {"range", normal}}));
}

bool voice_active(const Room& room) {
  std::lock_guard lock(room.mu);
  return room.shared && room.shared->voiceActive;
}

void wait_for_voice(Room& room) {
  std::unique_lock lock(room.mu);
  room.voice_changed.wait(lock, [&] { return room.shared && room.shared->voiceActive; });
}

void voice_set_range(Room& room, std::string_view range) {
  std::string normal(normalize_voice_range(range));
  // Storing the range and reading the flag happen in one access, so the decision to send fits the
  // stored state. A range set while voice is off lasts until the next voice_set_presence, which
  // overwrites it.
  bool active = with_shared_created(room, [&](MaproomShared& s) {
    s.voiceRange = normal;
    return s.voiceActive;
  });
  if (active) send_room_message(room, json::write(json::Value{{"type", "voice_range"}, {"range", normal}}));
}

std::expected<void, std::string> voice_set_share(Room& room, std::string_view field, bool enabled) {
  if (field != "shareName" && field != "shareSpecies") return std::unexpected(std::string(kInvalidShareField));
  send_room_message(room,
                    json::write(json::Value{{"type", "voice_share"}, {"field", std::string(field)}, {"enabled", enabled}}));
  return {};
}

void voice_track_ready(Room& room) { send_room_message(room, std::string(kTrackReady)); }

}  // namespace vo::maproom
