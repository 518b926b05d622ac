/*
 * Tests the connection to the map room server against a local RoomServer, which records
 * handshakes, frames and pongs. Most tests queue texts or join a room, run one turn with
 * run_connection_once and then look at three things: what the server saw, the public room state,
 * and the pauses noted by the test clock. The length of the pause tells how the turn ended, for
 * instance 800 ms after a lost connection and 5000 ms after a failed connect. Where the server has
 * to act during a turn, the turn runs on its own thread and ends when the server closes.
 */
#include "src/maproom/connection.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "src/base/thread.h"
#include "src/maproom/room_commands.h"
#include "tests/maproom/room_fixture.h"
#include "tests/support/http_server.h"
#include "tests/support/room_server.h"

namespace vo::maproom {
namespace {

using test::RoomWorld;
using vo::test::RoomServer;

constexpr std::string_view kToken = "tok-SECRET-123";

// Starts a plain server and a RoomWorld that is signed in with kToken and pointed at that server.
// Members are destroyed in reverse order, so the world goes before the server it talks to.
struct Connected : ::testing::Test {
  RoomServer server{RoomServer::Mode::Plain};
  RoomWorld w;
  std::string base;
  void SetUp() override {
    base = server.base_url();
    w.token = std::string(kToken);
    // The lambda reads base at each call, so a test can redirect the room by assigning base before
    // it runs a turn.
    w.room->env.base_url = [this] { return base; };
  }
  template <typename Pred>
  bool eventually(Pred pred) {
    // Polls every 10 ms for about five seconds, since the state is changed by another thread with
    // no signal to wait on.
    for (int i = 0; i < 500; ++i) {
      if (pred()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST(RoomSocketUrl, SchemesMapped) {
  EXPECT_EQ(room_socket_url("https://kestrova.example"), "wss://kestrova.example/ws");
  EXPECT_EQ(room_socket_url("http://127.0.0.1:8080"), "ws://127.0.0.1:8080/ws");
  EXPECT_EQ(room_socket_url("http://localhost:9"), "ws://localhost:9/ws");
  // Plain http to another host stays http and is refused by the client.
  EXPECT_EQ(room_socket_url("http://kestrova.example"), "http://kestrova.example/ws");
}

TEST(StartupTexts, VoiceAnnouncementsReplaceQueuedVoiceTexts) {
  // Only the exact texts far and near are passed on. A missing range and the differently written
  // "Far" both become normal.
  const std::vector<std::pair<std::optional<std::string>, std::string>> ranges = {
      {"far", "far"}, {"near", "near"}, {std::nullopt, "normal"}, {"Far", "normal"}};
  for (const auto& [stored, sent] : ranges) {
    MaproomShared s;
    s.voiceActive = true;
    s.voiceRange = stored;
    s.outgoing = {R"({"type":"voice_range","range":"far"})", R"({"type":"join","room":"AB12CD"})",
                  R"({"type":"voice_share","on":true})"};
    auto texts = take_startup_texts(s);
    // The greeting comes first, then the current voice state, then what was queued. The queued
    // voice_range and voice_share are dropped because the fresh announcement replaces them, while
    // the join stays. Taking the texts also empties the queue.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         R"({"type":"presence_hello"})",
                         R"({"type":"voice_presence","active":true,"range":")" + sent + R"("})",
                         R"({"type":"voice_track_ready"})", R"({"type":"join","room":"AB12CD"})"}));
    EXPECT_TRUE(s.outgoing.empty());
  }
  MaproomShared off;
  off.outgoing = {R"({"type":"voice_share","on":true})"};
  EXPECT_EQ(take_startup_texts(off).size(), 2u);  // voice off: queued voice texts stay
}

TEST_F(Connected, HandshakeOrderHeadersAndDisconnectInARoom) {
  server.set_responder([](const std::string& in) {
    if (in.find(R"("type":"join")") != std::string::npos)
      return std::vector<std::string>{R"({"type":"joined","room":"AB12CD","playerId":"p1","players":[{"id":"p1","name":"Me"}],"marks":[{"id":"m","lat":0,"long":0}]})"};
    return std::vector<std::string>{};
  });
  // The join is queued before there is a connection and leaves with the startup texts. The code is
  // given in lower case here and must arrive as AB12CD.
  ASSERT_TRUE(maproom_join(*w.room, "ab12cd"));
  with_shared(*w.room, [](MaproomShared& s) {
    s.voiceActive = true;
    s.voiceRange = "near";
  });
  std::thread loop([&] { run_connection_once(*w.room); });
  ASSERT_TRUE(server.wait_for_frames(4));
  // Four received frames do not mean that the server's answer has been handled, so the joined room
  // is awaited separately before the state is read.
  ASSERT_TRUE(eventually([&] { return room_state_snapshot(*w.room).room.has_value(); }));
  auto frames = server.frames();
  ASSERT_GE(frames.size(), 4u);
  EXPECT_EQ(frames[0].text, R"({"type":"presence_hello"})");
  EXPECT_EQ(frames[1].text, R"({"type":"voice_presence","active":true,"range":"near"})");
  EXPECT_EQ(frames[2].text, R"({"type":"voice_track_ready"})");
  EXPECT_EQ(frames[3].text, R"({"type":"join","room":"AB12CD"})");
  auto hs = server.handshakes().at(0);
  EXPECT_EQ(hs.target, "/ws");
  EXPECT_EQ(hs.header("Origin"), base);
  EXPECT_EQ(hs.header("Authorization"), "Bearer " + std::string(kToken));
  EXPECT_FALSE(hs.header("X-Overlay-Version"));

  // A queued text leaves on the next idle tick.
  send_room_message(*w.room, R"({"type":"ping_me"})");
  ASSERT_TRUE(server.wait_for_frames(5));
  EXPECT_EQ(server.frames()[4].text, R"({"type":"ping_me"})");
  // A ping is answered with the same payload.
  server.ping_all("beat");
  ASSERT_TRUE(server.wait_for_pongs(1));
  EXPECT_EQ(server.pongs()[0], "beat");

  auto st = room_state_snapshot(*w.room);
  EXPECT_TRUE(st.connected);
  EXPECT_EQ(st.marks.size(), 1u);
  server.close_all();
  loop.join();
  // With nothing left in the queue, a lost connection clears everything that belonged to the room,
  // and the turn ends with the 800 ms pause.
  st = room_state_snapshot(*w.room);
  EXPECT_FALSE(st.connected);
  EXPECT_FALSE(st.room);
  EXPECT_FALSE(st.playerId);
  EXPECT_TRUE(st.players.empty());
  EXPECT_TRUE(st.marks.empty());
  EXPECT_EQ(w.clock.sleeps(), std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(800)});
  // No pending room may remain, or a later connection could take the join as still wanted.
  with_shared(*w.room, [](MaproomShared& s) { EXPECT_FALSE(s.pendingRoom); });
}

// A flood of room messages is announced as a few whole states, not one state per message;
// the last one holds everything, and pings in a burst get one pong each.
TEST_F(Connected, AFloodOfMessagesIsAFewWholeStatesAndEachPingOnePong) {
  server.set_responder([](const std::string& in) {
    if (in.find(R"("type":"join")") != std::string::npos)
      return std::vector<std::string>{R"({"type":"joined","room":"AB12CD","playerId":"p1"})"};
    return std::vector<std::string>{};
  });
  ASSERT_TRUE(maproom_join(*w.room, "AB12CD"));
  std::thread loop([&] { run_connection_once(*w.room); });
  ASSERT_TRUE(eventually([&] { return room_state_snapshot(*w.room).room.has_value(); }));
  // Counted after the join, so the states announced up to here are not charged to the flood.
  const size_t before = w.events().size();
  const size_t flood = 4000;
  // Doubled braces are how fmt writes a literal one. Each mark gets its own id, m0 to m3999, so
  // the final number of marks must equal the number of messages.
  for (size_t i = 0; i < flood; ++i)
    server.send_all(fmt::format(R"({{"type":"mark","action":"add","mark":{{"id":"m{}","lat":1,"long":2}}}})", i));
  // Walks back to the newest state event and counts its marks; 0 means that no state has been
  // announced yet.
  auto last_marks = [&]() -> size_t {
    auto ev = w.events();
    for (auto it = ev.rbegin(); it != ev.rend(); ++it)
      if (it->event == "maproom://state") return json::parse(it->payload)->at("marks").size();
    return 0;
  };
  ASSERT_TRUE(eventually([&] { return last_marks() == flood; }));
  size_t states = 0;
  for (size_t i = before; i < w.events().size(); ++i) states += w.events()[i].event == "maproom://state";
  // Fewer than 200 states for 4000 messages proves that changes are gathered. The wait above has
  // already proved that none was lost on the way.
  EXPECT_LT(states, flood / 20) << states;

  const size_t pings = 40;
  for (size_t i = 0; i < pings; ++i) server.ping_all("beat-" + std::to_string(i));
  ASSERT_TRUE(server.wait_for_pongs(pings));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // a late extra pong would be here by now
  auto pongs = server.pongs();
  ASSERT_EQ(pongs.size(), pings);
  for (size_t i = 0; i < pings; ++i) EXPECT_EQ(pongs[i], "beat-" + std::to_string(i));
  server.close_all();
  loop.join();
}

TEST(ConnectionEnd, TextsWaitingKeepTheRoomAndShortenThePause) {
  RoomWorld w;
  // Ending a connection without a shared record must not create one, which the next line checks.
  EXPECT_EQ(on_connection_ended(*w.room), std::chrono::milliseconds(800));  // no record yet
  EXPECT_FALSE(w.room->shared);
  w.enter_room("AB12CD");
  with_shared(*w.room, [](MaproomShared& s) {
    s.pub.status = "joining";
    s.pub.marks.push_back({.id = "m"});
  });
  send_room_message(*w.room, R"({"type":"join","room":"ZZ11ZZ"})");
  // A queued text means the user is waiting for something, so the pause drops from 800 to 80 ms
  // and the room with its marks is kept. Only connected and status are reset. The queued join
  // names another room, yet the public room stays AB12CD until a server answers.
  EXPECT_EQ(on_connection_ended(*w.room), std::chrono::milliseconds(80));
  auto st = room_state_snapshot(*w.room);
  EXPECT_FALSE(st.connected);
  EXPECT_FALSE(st.status);
  EXPECT_EQ(st.room, "AB12CD");
  EXPECT_EQ(st.marks.size(), 1u);
}

TEST_F(Connected, RefusedUpgradeSetsTheConnectError) {
  server.set_refuse(403);
  send_room_message(*w.room, R"({"type":"join","room":"AB12CD"})");
  w.enter_room();
  run_connection_once(*w.room);
  auto st = room_state_snapshot(*w.room);
  ASSERT_TRUE(st.error);
  EXPECT_TRUE(st.error->starts_with("ws-connect: ")) << *st.error;
  EXPECT_NE(st.error->find("403"), std::string::npos) << *st.error;
  // The error text is part of the public state, so neither the token nor its header scheme may
  // appear in it.
  EXPECT_EQ(st.error->find(kToken), std::string::npos);
  EXPECT_EQ(st.error->find("Bearer"), std::string::npos);
  EXPECT_FALSE(st.connected);
  // Unlike a connection that ends with texts waiting, a refused one clears the room even though
  // the join is still queued for the next try.
  EXPECT_FALSE(st.room);
  EXPECT_EQ(w.outgoing().size(), 1u);  // the queue survives
  EXPECT_EQ(w.clock.sleeps(), std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(5000)});
}

TEST_F(Connected, RedirectToAnotherHostIsNotFollowed) {
  RoomServer other(RoomServer::Mode::Plain);
  server.set_redirect("ws://localhost:" + std::to_string(other.port()) + "/ws");
  send_room_message(*w.room, "{}");
  run_connection_once(*w.room);
  EXPECT_TRUE(server.wait_for_handshakes(1));
  EXPECT_TRUE(other.handshakes().empty());  // the token never reached the other host
  auto st = room_state_snapshot(*w.room);
  ASSERT_TRUE(st.error);
  EXPECT_TRUE(st.error->starts_with("ws-connect: "));
  EXPECT_EQ(st.error->find(kToken), std::string::npos);
}

TEST_F(Connected, ATokenWithLineBreaksIsNeverSent) {
  // Inside a header value, the line break would end the Authorization line and turn the rest into
  // a header of its own. The token therefore has to be rejected before any handshake, with an
  // error that does not repeat it.
  w.token = "abc\r\nX-Injected: 1";
  send_room_message(*w.room, "{}");
  run_connection_once(*w.room);
  EXPECT_TRUE(server.handshakes().empty());
  auto st = room_state_snapshot(*w.room);
  ASSERT_TRUE(st.error);
  EXPECT_TRUE(st.error->starts_with("ws-connect: "));
  EXPECT_EQ(st.error->find("abc"), std::string::npos);
  EXPECT_EQ(w.clock.sleeps(), std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(5000)});
}

TEST_F(Connected, NoTokenWaitsTwoSecondsAndTouchesNothing) {
  w.token.reset();
  run_connection_once(*w.room);
  // Being signed out is not an error: the turn only pauses, without contacting the server or
  // announcing a state.
  EXPECT_EQ(w.clock.sleeps(), std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(2000)});
  EXPECT_TRUE(server.handshakes().empty());
  EXPECT_TRUE(w.events().empty());
}

TEST_F(Connected, NoTokenWithTheSignInBellWaitsForItsRing) {
  w.token.reset();
  Bell saved;
  // With a bell set, the turn blocks on it instead of taking the two second pause, so a sign-in
  // takes effect at once.
  w.room->env.token_saved = &saved;
  std::atomic<bool> returned{false};
  std::thread turn([&] {
    run_connection_once(*w.room);
    returned = true;
  });
  // A real wait, long enough for a turn that does not block to finish and set the flag.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(returned) << "signed out, the turn ended without a sign-in";
  saved.ring();
  turn.join();
  // The ring only ends the turn. Nothing is connected in it, even though the bell has rung; that
  // is left to the next turn.
  EXPECT_TRUE(w.clock.sleeps().empty());
  EXPECT_TRUE(server.handshakes().empty());
}

TEST_F(Connected, RefusedUrlIsRecordedAsTheClientText) {
  base = "http://kestrova.example";
  send_room_message(*w.room, "{}");
  run_connection_once(*w.room);
  auto st = room_state_snapshot(*w.room);
  ASSERT_TRUE(st.error);
  // The client turns this address down itself, as plain http is accepted only for the local
  // machine. Its own text is stored without the ws-connect prefix that marks failed connection
  // attempts.
  EXPECT_FALSE(st.error->starts_with("ws-connect: "));
  EXPECT_EQ(w.clock.sleeps(), std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(5000)});
}

TEST_F(Connected, KillingAndRestartingTheServerReconnectsWithoutRejoining) {
  server.set_responder([](const std::string& in) {
    if (in.find(R"("type":"join")") != std::string::npos)
      return std::vector<std::string>{R"({"type":"joined","room":"AB12CD","playerId":"p1"})"};
    return std::vector<std::string>{};
  });
  ASSERT_TRUE(maproom_join(*w.room, "AB12CD"));
  std::atomic<bool> stop{false};
  std::thread loop([&] { room_connection_thread(*w.room, &stop); });
  ASSERT_TRUE(eventually([&] { return room_state_snapshot(*w.room).room.has_value(); }));
  uint16_t port = server.port();
  server.stop();
  ASSERT_TRUE(eventually([&] { return !room_state_snapshot(*w.room).connected; }));
  // The new server takes over the old port, so the unchanged base address leads the running loop
  // to it.
  RoomServer again(RoomServer::Mode::Plain, port);
  ASSERT_TRUE(eventually([&] { return room_state_snapshot(*w.room).connected; }));
  ASSERT_TRUE(again.wait_for_frames(1));
  auto st = room_state_snapshot(*w.room);
  EXPECT_FALSE(st.room);  // the room is not re-joined by itself
  // Set before the connection is closed, so that the loop finds the flag when its turn ends and
  // does not connect once more.
  stop = true;
  again.close_all();
  loop.join();
  // The first join left the queue when it was sent, so the second server must not see it again.
  for (const auto& f : again.frames()) EXPECT_EQ(f.text.find("join"), std::string::npos) << f.text;
}

TEST(ConnectedTls, HttpsBaseReachesTheRoomOverWssWithTheTestCa) {
  RoomServer server(RoomServer::Mode::Tls);
  RoomWorld w;
  w.token = "t";
  std::string base = server.base_url();
  ASSERT_TRUE(base.starts_with("https://"));
  w.room->env.base_url = [base] { return base; };
  // The test server's certificate is signed by a test authority, so without this file the
  // handshake would fail and no frame would arrive.
  w.room->env.ca_file = vo::test::HttpServer::ca_file().string();
  std::thread loop([&] { run_connection_once(*w.room); });
  ASSERT_TRUE(server.wait_for_frames(1));
  EXPECT_EQ(server.frames()[0].text, R"({"type":"presence_hello"})");
  EXPECT_EQ(server.handshakes().at(0).header("Origin"), base);
  server.close_all();
  loop.join();
  EXPECT_FALSE(room_state_snapshot(*w.room).error);
}

TEST(EnsureRoomThread, StartsOnceUnderARace) {
  RoomWorld w;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { ensure_room_thread(*w.room); });
  for (auto& t : threads) t.join();
  // Eight callers compete, and the check for a running thread and the start must act as one step;
  // otherwise two of them could both find none.
  EXPECT_EQ(w.thread_starts, 1);
}

// No thread can be created after this: the limit on processes binds only an unprivileged
// user, so root gives up its user id first.
bool forbid_new_threads() {
  // setuid gives up root for good, so this may only run in a process that is about to end, such as
  // the child of a death test.
  if (geteuid() == 0 && setuid(65534) != 0) return false;
  rlimit none{0, 0};
  return setrlimit(RLIMIT_NPROC, &none) == 0;
}

TEST(EnsureRoomThreadDeathTest, AThreadThatCannotBeCreatedIsAFaultOfTheProcess) {
  // In this style the child runs the test binary anew instead of continuing a fork, so it does not
  // inherit a half-copied state from threads of the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        set_fault_hook([](const std::string& d) { std::fprintf(stderr, "panic: %s\n", d.c_str()); });
        RoomWorld w;
        w.room->env.start_connection = nullptr;
        if (!forbid_new_threads()) {
          std::fprintf(stderr, "the thread limit could not be set\n");
          std::_Exit(2);
        }
        ensure_room_thread(*w.room);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(101), "panic: unable to create the maproom connection thread");
}

}  // namespace
}  // namespace vo::maproom
