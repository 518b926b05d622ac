/*
 * Checks when a position update may pass the throttle and which texts it then queues. Each test
 * builds a RoomWorld, hands one PresenceThrottle to successive send_presence_update calls and
 * moves the manual clock between them, so the time between two calls is exact. Whether a call
 * passed is read from the room's outgoing queue. The throttle remembers the last pass, so the
 * order of calls and clock steps matters.
 */
#include "src/maproom/presence.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "tests/maproom/room_fixture.h"

namespace vo::maproom {
namespace {

using test::RoomWorld;

TEST(Presence, ThrottleAtZero300And600MsQueuesFourTexts) {
  RoomWorld w;
  PresenceThrottle throttle;
  w.enter_room("AB12CD");
  send_presence_update(*w.room, throttle, 125000, -3456.5, 0, 87.5);
  w.clock.advance(0.3);
  // At 0.3 s the window is still shut and this position is dropped, not kept for later: the list
  // below goes from 125000 straight to 3, sent at 0.6 s.
  send_presence_update(*w.room, throttle, 1, 2, 0, std::nullopt);
  w.clock.advance(0.3);
  send_presence_update(*w.room, throttle, 3, 4, 0, std::nullopt);
  EXPECT_EQ(w.outgoing(), (std::vector<std::string>{
                              R"({"type":"presence_update","lat":125000,"long":-3456.5,"heading":87.5,"roomCode":"AB12CD"})",
                              R"({"type":"position","lat":125000,"long":-3456.5,"heading":87.5})",
                              R"({"type":"presence_update","lat":3,"long":4,"roomCode":"AB12CD"})",
                              R"({"type":"position","lat":3,"long":4})"}));
}

// The clipboard poller and the live-character feed both send presence: at one instant only
// one of them passes the throttle.
TEST(Presence, TwoSendersAtOneInstantPassTheThrottleOnce) {
  RoomWorld w;
  PresenceThrottle throttle;
  w.enter_room("AB12CD");
  for (int round = 0; round < 20; ++round) {
    w.clear_outgoing();
    std::thread a([&] { send_presence_update(*w.room, throttle, 1, 2, 0, std::nullopt); });
    std::thread b([&] { send_presence_update(*w.room, throttle, 3, 4, 0, std::nullopt); });
    a.join();
    b.join();
    EXPECT_EQ(w.outgoing().size(), 2u) << "round " << round;  // one presence_update, one position
    // Reopens the window for the next round; without this step the later rounds would queue
    // nothing.
    w.clock.advance(0.5);
  }
}

TEST(Presence, DisconnectedCallOpensTheWindowToo) {
  RoomWorld w;
  PresenceThrottle throttle;
  send_room_message(*w.room, "{}");
  w.clear_outgoing();
  // Sent while not connected, yet its time counts: the call 0.2 s later is refused and the one at
  // 0.5 s passes.
  send_presence_update(*w.room, throttle, 1, 2, 0, std::nullopt);
  w.enter_room();
  w.clock.advance(0.2);
  send_presence_update(*w.room, throttle, 1, 2, 0, std::nullopt);
  EXPECT_TRUE(w.outgoing().empty());
  w.clock.advance(0.3);
  send_presence_update(*w.room, throttle, 1, 2, 0, std::nullopt);
  EXPECT_EQ(w.outgoing().size(), 2u);
}

TEST(Presence, OutsideARoomOnlyThePresenceWithoutRoomCode) {
  RoomWorld w;
  PresenceThrottle throttle;
  with_shared_created(*w.room, [](MaproomShared& s) { s.pub.connected = true; });
  // Connected but in no room, so there is neither a roomCode nor a position text. The infinite
  // heading is left out rather than blocking the update.
  send_presence_update(*w.room, throttle, 10, 20, 0, std::numeric_limits<double>::infinity());
  EXPECT_EQ(w.outgoing(), std::vector<std::string>{R"({"type":"presence_update","lat":10,"long":20})"});
}

TEST(Presence, NonFinitePositionIsSkippedWithoutTakingTheWindow) {
  RoomWorld w;
  PresenceThrottle throttle;
  w.enter_room();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  send_presence_update(*w.room, throttle, nan, 2, 0, 10.0);
  send_presence_update(*w.room, throttle, 1, -std::numeric_limits<double>::infinity(), 0, 10.0);
  EXPECT_TRUE(w.outgoing().empty());
  // The clock has not moved since the two refused calls, so this one passes only because they left
  // the window open. A NaN heading is dropped while the position still goes out.
  send_presence_update(*w.room, throttle, 1, 2, 0, nan);
  auto out = w.outgoing();
  ASSERT_EQ(out.size(), 2u);
  for (const auto& t : out) {
    EXPECT_EQ(t.find("NaN"), std::string::npos);
    EXPECT_EQ(t.find("heading"), std::string::npos);
    EXPECT_TRUE(json::parse(t)) << t;
  }
}

}  // namespace
}  // namespace vo::maproom
