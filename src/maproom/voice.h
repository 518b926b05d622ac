#pragma once
// Voice presence as the room server learns it: whether voice is on, at which hearing range,
// whether the microphone track is published, and which personal data the user shares with
// nearby players. Each command queues at most one text for the room socket; none waits for
// the server, which answers with the voice state that decides who hears whom.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "src/maproom/room_state.h"

namespace vo::maproom {

inline constexpr std::string_view kInvalidShareField = "INVALID_SHARE_FIELD";

// Exactly "far" or "near"; any other text, another letter case or none is "normal".
std::string_view normalize_voice_range(std::optional<std::string_view> range);

// Starts the connection if needed, stores the flag and the normalised range, queues
// "voice_presence". Leaving (false, no range) therefore also stores "normal".
void voice_set_presence(Room& room, bool active, std::optional<std::string_view> range);
// Whether a voice session is on: `voiceActive` as the last voice_set_presence left it.
bool voice_active(const Room& room);
// Waits until a voice session is on; returns at once while one is.
void wait_for_voice(Room& room);
// Stores the range; queues "voice_range" only while voice is on. Never starts the connection.
void voice_set_range(Room& room, std::string_view range);
// "shareName" or "shareSpecies" exactly, else kInvalidShareField and nothing queued.
std::expected<void, std::string> voice_set_share(Room& room, std::string_view field, bool enabled);
// The microphone track is published in the voice room.
void voice_track_ready(Room& room);

}  // namespace vo::maproom
