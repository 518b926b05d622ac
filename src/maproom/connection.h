#pragma once
// The room connection: one long-lived loop that alone owns the room socket. Other code
// talks to the server by queueing texts (send_room_message) and learns what it said
// through the message handler, which this loop calls for every text it receives.
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/maproom/room_state.h"

namespace vo::maproom {

inline constexpr std::string_view kPresenceHello = R"({"type":"presence_hello"})";
inline constexpr std::string_view kTrackReady = R"({"type":"voice_track_ready"})";
inline constexpr std::string_view kVoiceFilter = R"("type":"voice_)";

inline constexpr std::chrono::milliseconds kNoTokenDelay{2000};
inline constexpr std::chrono::milliseconds kFailedAttemptDelay{5000};
inline constexpr std::chrono::milliseconds kEndedIdleDelay{800};
inline constexpr std::chrono::milliseconds kEndedBusyDelay{80};
inline constexpr std::chrono::milliseconds kReadTimeout{200};
inline constexpr std::chrono::milliseconds kWriteTimeout{15000};

// The platform base URL as the room socket's URL: "https://" becomes "wss://", and on a
// loopback host "http://" becomes "ws://"; then "/ws".
std::string room_socket_url(std::string_view base_url);

// The texts a new connection sends first: the greeting, with voice on the voice
// announcement and the track announcement (queued voice texts dropped), then the queue.
// Takes the whole queue, leaving it empty. The caller holds the room lock.
std::vector<std::string> take_startup_texts(MaproomShared& shared);

// Marks the record connected (creating it) and takes the start-up texts.
std::vector<std::string> on_connected(Room& room);
// Ends a connection in the record; returns the pause before the next attempt.
std::chrono::milliseconds on_connection_ended(Room& room);

// One pass: token, connect, serve until the connection ends, pause. Returns after the pause.
void run_connection_once(Room& room);
// The loop for the rest of the process (never returns unless `stop` becomes true).
void room_connection_thread(Room& room, const std::atomic<bool>* stop = nullptr);

// Starts the connection loop at most once per room (RoomEnv::start_connection when set,
// else a thread of its own); later calls do nothing.
void ensure_room_thread(Room& room);

}  // namespace vo::maproom
