// The room commands as the page calls them: decoded by their camelCase keys, run against the
// program's room client over one room record.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "src/commands/context.h"
#include "src/maproom/running.h"
#include "tests/support/app_world.h"

namespace vo::maproom::test {
namespace {

// The room client with its outside world replaced: events are collected, the position is set by
// the test and no socket is opened. The callbacks capture this, so the object must stay where it
// was built.
struct ModuleWorld {
  vo::test::AppWorld app{{.application = true}};
  std::vector<std::string> emitted;
  // Empty until a test sets it, which stands for no known position.
  std::optional<WorldSample> sample;
  std::shared_ptr<RoomClient> client;
  commands::Module module;

  ModuleWorld() {
    RoomEnv env;
    env.emit = [this](std::string_view e, const std::string&) { emitted.emplace_back(e); };
    env.calibration = [] { return core::calibration_for_source(core::MapSource::Quarlen); };
    env.last_sample = [this] { return sample; };
    env.new_uuid = [] { return std::string("00000000-0000-4000-8000-000000000000"); };
    // The clock belongs to app, which is declared first and therefore destroyed after client and
    // module.
    env.clock = &app.clock;
    env.start_connection = [](Room&) {};  // no socket in these tests
    client = std::make_shared<RoomClient>(std::move(env));
    module = running_module(client);
  }

  commands::Reply call(std::string_view name, std::string_view args) {
    commands::Context ctx{*app.app, module.clients};
    for (const commands::CommandEntry& e : module.commands)
      if (e.name == name) return e.call(ctx, commands::Args::parse(args));
    return std::unexpected(std::string("no such command"));
  }

  // Sets the joined state directly instead of through a server message. An existing record is
  // kept, and with it the messages queued so far.
  void enter_room() {
    std::lock_guard lock(client->room.mu);
    if (!client->room.shared) client->room.shared.emplace();
    client->room.shared->pub.connected = true;
    client->room.shared->pub.room = "AB12CD";
    client->room.shared->pub.playerId = "me";
  }
  // Copies the queue under the lock; a missing record reads as an empty queue.
  std::vector<std::string> outgoing() {
    std::lock_guard lock(client->room.mu);
    return client->room.shared ? client->room.shared->outgoing : std::vector<std::string>{};
  }
};

const std::string kLineError = "invalid args `points` for command `maproom_add_line_px`: ";

struct LineCase {
  std::string args;
  bool ok;
  std::string answer;  // the error text, or "null"
};

TEST(RoomModuleTest, LinePointsAreReadAsRecordsOrPairs) {
  // A record may carry unknown members such as "extra" but not repeat px, and a pair must hold
  // exactly two numbers. The single point decodes well and is refused later by the room, so its
  // error lacks the argument prefix.
  const std::vector<LineCase> cases = {
      {R"({"points":[{"px":0,"py":0},{"px":7800,"py":7817,"extra":1}]})", true, "null"},
      {R"({"points":[[0,0],[7800.0,7817]]})", true, "null"},
      {R"({"points":[{"px":1,"py":2,"px":3}]})", false, kLineError + "duplicate field `px`"},
      {R"({"points":[{"px":1}]})", false, kLineError + "missing field `py`"},
      {R"({"points":[{"px":"1","py":2}]})", false, kLineError + "invalid type: string \"1\", expected f64"},
      {R"({"points":[[1,2,3]]})", false, kLineError + "invalid length 3, expected 2 numbers"},
      {R"({"points":{"px":1,"py":2}})", false, kLineError + "invalid type: map, expected a sequence"},
      {R"({"points":[[0,0]]})", false, "La línea necesita al menos dos puntos."},
      {R"({})", false, kLineError + "command maproom_add_line_px missing required key points"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.args);
    // A new world per case keeps the queue empty at the start, so the count below is that of one
    // command.
    ModuleWorld w;
    w.enter_room();
    auto r = w.call("maproom_add_line_px", c.args);
    ASSERT_EQ(r.has_value(), c.ok) << (r ? *r : r.error());
    EXPECT_EQ(r ? *r : r.error(), c.answer);
    EXPECT_EQ(w.outgoing().size(), c.ok ? 1u : 0u);
  }
  ModuleWorld w;
  w.enter_room();
  ASSERT_TRUE(w.call("maproom_add_line_px", R"({"points":[[0,0],[7800,7817]]})"));
  // Pixel 0, 0 becomes lat -607000, long -505000, and pixel 7800, 7817 becomes lat 509000, long
  // 607000.
  EXPECT_EQ(w.outgoing().at(0),
            R"({"action":"add","points":[{"lat":-607000.0,"long":-505000.0},{"lat":509000.0,"long":607000.0}],"type":"line"})");
}

TEST(RoomModuleTest, CommandsReachTheRoomRecord) {
  ModuleWorld w;
  // No room has been entered yet, so a mark is refused before anything is queued.
  EXPECT_EQ(w.call("maproom_add_mark_px", R"({"px":1,"py":2})").error(), "Primero entra en una sala.");
  EXPECT_EQ(w.call("maproom_add_mark", "{}").error(), "no-position");
  // The room text is trimmed, loses its "/maproom" prefix and is upper-cased, where ß becomes SS:
  // "ß1234" turns into the six-character code SS1234. The answer still shows no room, because the
  // join has only been queued.
  EXPECT_EQ(w.call("maproom_join", R"({"room":" /maproom ß1234 "})")->substr(0, 60),
            R"({"connected":false,"room":null,"playerId":null,"players":[],)");
  EXPECT_EQ(w.outgoing().back(), R"({"type":"join","room":"SS1234"})");
  // Seven characters are one too many; the code is refused, not cut short.
  EXPECT_EQ(w.call("maproom_join", R"({"room":"AB12CD7"})").error(), "invalid-room");
  // The flag is set by now even though start_connection does nothing in this world.
  EXPECT_TRUE(w.client->room.thread_started.load());

  w.enter_room();
  ASSERT_TRUE(w.call("maproom_add_mark_px", R"({"px":0,"py":0,"label":"  hola  "})"));
  EXPECT_EQ(w.outgoing().back(), R"({"action":"add","label":"hola","lat":-607000.0,"long":-505000.0,"type":"mark"})");
  ASSERT_TRUE(w.call("maproom_add_note_px", R"({"px":0,"py":0,"text":"nota"})"));
  EXPECT_EQ(w.call("maproom_remove_overlay", R"({"kind":"line","id":"x"})").error(), "INVALID_OVERLAY");
  EXPECT_EQ(w.call("maproom_set_color", R"({"color":"#ABCDEF"})").value(), "null");
  // The colour is lower-cased before it is sent.
  EXPECT_EQ(w.outgoing().back(), R"({"color":"#abcdef","type":"color"})");
  EXPECT_EQ(w.call("voice_track_ready", "{}").value(), "null");
  EXPECT_EQ(w.outgoing().back(), R"({"type":"voice_track_ready"})");

  w.sample = WorldSample{125000, -3456.5, 0};
  ASSERT_TRUE(w.call("maproom_add_mark", R"({"label":"x"})"));
  // The mark takes the sample's world coordinates as they are, without the pixel conversion of the
  // mark above.
  EXPECT_EQ(w.outgoing().back(), R"({"type":"mark","action":"add","lat":125000,"long":-3456.5,"label":"x"})");

  auto state = w.call("maproom_state", "{}");
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->starts_with(R"({"connected":true,"room":"AB12CD","playerId":"me",)")) << *state;
  ASSERT_TRUE(w.call("maproom_leave", "{}"));
  EXPECT_EQ(w.outgoing().back(), R"({"type":"room_leave"})");
}

TEST(RoomModuleTest, VoiceCommandsAndTheWebApiReachTheOneRoom) {
  ModuleWorld w;
  ASSERT_TRUE(w.call("voice_set_presence", R"({"active":true,"range":"near"})"));
  ASSERT_TRUE(w.call("voice_set_range", R"({"range":"far"})"));
  EXPECT_EQ(w.call("voice_set_share", R"({"field":"shareAge","enabled":true})").error(), "INVALID_SHARE_FIELD");
  // No room was entered, yet presence and range are queued in call order; the refused share field
  // adds nothing.
  EXPECT_EQ(w.outgoing(), (std::vector<std::string>{R"({"active":true,"range":"near","type":"voice_presence"})",
                                                    R"({"range":"far","type":"voice_range"})"}));
  // ModuleWorld sets no load_token, so the call ends as signed out; the bad path below is still
  // reported ahead of that.
  EXPECT_EQ(w.call("friends_api", R"({"method":"GET","path":"/auth/voice"})").error(), "LOGIN_REQUIRED");
  EXPECT_EQ(w.call("friends_api", R"({"method":"GET","path":"/auth/../x"})").error(), "INVALID_PATH");
}

TEST(RoomModuleTest, PresenceSeamQueuesThroughTheThrottle) {
  ModuleWorld w;
  w.enter_room();
  const auto* presence = w.module.clients.find<commands::PresenceClient>();
  ASSERT_TRUE(presence && presence->send);
  // One accepted sample queues two messages, a presence update with the room code and a plain
  // position.
  presence->send(125000, -3456.5, 87.5);
  // The test does not advance the clock between the two calls. Had this one passed, lat 125001
  // would appear in the queue.
  presence->send(125001, -3456.5, 87.5);  // inside the 500 ms window: dropped
  EXPECT_EQ(w.outgoing(), (std::vector<std::string>{
                              R"({"type":"presence_update","lat":125000,"long":-3456.5,"heading":87.5,"roomCode":"AB12CD"})",
                              R"({"type":"position","lat":125000,"long":-3456.5,"heading":87.5})"}));
}

}  // namespace
}  // namespace vo::maproom::test
