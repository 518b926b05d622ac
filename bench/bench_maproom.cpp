// The presence sender per position sample (most samples fall inside the 500 ms window and
// must cost no more than one lock), one passing sample in a room, and the handler of the
// two most frequent server messages in a room of 8 players with 100 marks.
#include <benchmark/benchmark.h>

#include "src/maproom/messages.h"
#include "src/maproom/presence.h"
#include "tests/support/manual_clock.h"

namespace {

using namespace vo::maproom;

struct World {
  vo::test::ManualClock clock;
  Room room;
  World() : room(make_env(&clock)) {
    with_shared_created(room, [](MaproomShared& s) {
      s.pub.connected = true;
      s.pub.room = "AB12CD";
      s.pub.playerId = "p0";
      for (int i = 0; i < 8; ++i) s.pub.players.push_back({.id = "p" + std::to_string(i), .name = "Player"});
      for (int i = 0; i < 100; ++i) s.pub.marks.push_back({.id = "m" + std::to_string(i), .label = "mark"});
    });
  }
  static RoomEnv make_env(vo::Clock* clock) {
    RoomEnv env;
    env.emit = [](std::string_view, const std::string& payload) { benchmark::DoNotOptimize(payload.data()); };
    env.clock = clock;
    return env;
  }
};

void BM_PresenceThrottled(benchmark::State& state) {
  World w;
  PresenceThrottle throttle;
  send_presence_update(w.room, throttle, 1, 2, 0, 90.0);
  for (auto _ : state) send_presence_update(w.room, throttle, 125000, -3456.5, 0, 87.5);
}
BENCHMARK(BM_PresenceThrottled);

void BM_PresencePassing(benchmark::State& state) {
  World w;
  PresenceThrottle throttle;
  for (auto _ : state) {
    w.clock.advance(0.5);
    send_presence_update(w.room, throttle, 125000, -3456.5, 0, 87.5);
    with_shared(w.room, [](MaproomShared& s) { s.outgoing.clear(); });
  }
}
BENCHMARK(BM_PresencePassing);

void BM_HandleUpdate(benchmark::State& state) {
  World w;
  for (auto _ : state)
    handle_room_message(w.room, R"({"type":"update","playerId":"p3","lat":12000,"long":-4000,"lastUpdate":5})");
}
BENCHMARK(BM_HandleUpdate);

void BM_HandleMarkAdd(benchmark::State& state) {
  World w;
  for (auto _ : state)
    handle_room_message(w.room,
                        R"({"type":"mark","action":"add","mark":{"id":"m50","lat":1000,"long":2000,"label":"x"}})");
}
BENCHMARK(BM_HandleMarkAdd);

}  // namespace
