/*
 * Sets up a Room whose surroundings are replaced by members a test can set or read. The callbacks
 * in RoomEnv record events, count connection starts and return the token, sample and calibration
 * held here. Tests call the code under test on *room, then look at copies taken under the matching
 * lock.
 */
#pragma once
// A room with a recorded event log, a fixed calibration and a hand-driven clock.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/calibration.h"
#include "src/base/json.h"
#include "src/maproom/room_state.h"
#include "tests/support/manual_clock.h"

namespace vo::maproom::test {

struct Emitted {
  std::string event;
  std::string payload;
};

struct RoomWorld {
  vo::test::ManualClock clock;
  core::RawCalibration calibration = core::calibration_for_source(core::MapSource::Quarlen);
  // Guards emitted only; the shared record has its own lock, room->mu.
  std::mutex mu;
  std::vector<Emitted> emitted;
  std::optional<std::string> token;
  std::optional<WorldSample> sample;
  int thread_starts = 0;
  // Declared last, so it is destroyed first, while the members its callbacks use still exist.
  std::unique_ptr<Room> room;

  RoomWorld() {
    RoomEnv env;
    env.emit = [this](std::string_view e, const std::string& p) {
      std::lock_guard lock(mu);
      emitted.push_back({std::string(e), p});
    };
    env.calibration = [this] { return calibration; };
    env.load_token = [this] { return token; };
    env.last_sample = [this] { return sample; };
    env.new_uuid = [] { return std::string("00000000-0000-4000-8000-000000000000"); };
    env.clock = &clock;
    env.start_connection = [this](Room&) { ++thread_starts; };
    room = std::make_unique<Room>(std::move(env));
  }

  std::vector<Emitted> events() {
    std::lock_guard lock(mu);
    return emitted;
  }
  std::vector<std::string> outgoing() {
    std::lock_guard lock(room->mu);
    // The shared record may not exist yet; that reads as an empty queue.
    return room->shared ? room->shared->outgoing : std::vector<std::string>{};
  }
  void clear_outgoing() {
    std::lock_guard lock(room->mu);
    if (room->shared) room->shared->outgoing.clear();
  }
  // A connected record inside a room, with the own player.
  void enter_room(std::string code = "AB12CD", std::string player = "me") {
    std::lock_guard lock(room->mu);
    // An existing record is kept, so texts queued earlier survive entering the room.
    if (!room->shared) room->shared.emplace();
    room->shared->pub.connected = true;
    room->shared->pub.room = code;
    room->shared->pub.playerId = player;
  }
  json::Value state_json() { return json::parse(write_state_json(room_state_snapshot(*room))).value(); }
};

}  // namespace vo::maproom::test
