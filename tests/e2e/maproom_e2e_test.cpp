// Map rooms end to end: two program instances in two sandboxes, signed in with two fixture
// accounts, their platform address at one relaying fake that serves both the room socket
// and the account answers. One creates a room, the other joins it; a mark of the first and
// its replayed position reach the second's room state; a killed and restarted service is
// reconnected by both, who are then out of the room.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <thread>

#include "core/calibration.h"
#include "src/base/json.h"
#include "tests/e2e/program.h"
#include "tests/support/relaying_platform.h"

namespace vo::e2e {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One running instance with its sandbox and its invoke counter.
struct Instance {
  Sandbox box;
  std::unique_ptr<Program> program;
  int next_id = 1;

  Instance(const test::RelayingPlatform& fake, std::optional<fs::path> replay = std::nullopt) {
    auto env = headless_env(box);
    env["VAELMOR_KESTROVA_URL"] = fake.base_url();
    if (replay) env["VAELMOR_REPLAY"] = replay->string();
    program = std::make_unique<Program>(std::vector<std::string>{"--shell", "headless"}, env, box.root / "cwd");
  }

  json::Value invoke(const std::string& command, const json::Value& args = json::Value::object()) {
    int id = next_id++;
    program->send(json::write(json::Value{{"id", id}, {"invoke", command}, {"window", "main"}, {"args", args}}));
    auto line = program->wait_for(fmt::format(R"({{"id":{},)", id), 20s);
    if (!line) return nullptr;
    return json::parse(*line).value_or(nullptr);
  }

  // Asks for the login address (a sign-in of this run), then follows the browser's link.
  bool sign_in(const std::string& code) {
    if (invoke("kestrova_login_url")["ok"] != true) return false;
    program->send(json::write(json::Value{{"launch", {"vaelmorcorvan-map://auth?code=" + code}}}));
    return program->wait_for(R"({"event":"auth://changed")", 20s).has_value();
  }

  // The payload of the last "maproom://state" printed.
  json::Value last_room_state() {
    json::Value last;
    for (const auto& l : program->lines()) {
      if (!l.starts_with(R"({"event":"maproom://state")")) continue;
      if (auto v = json::parse(l)) last = (*v)["payload"];
    }
    return last;
  }

  bool room_state_becomes(const std::function<bool(const json::Value&)>& holds, std::chrono::milliseconds timeout) {
    return eventually(
        [&] {
          json::Value s = last_room_state();
          return s.is_object() && holds(s);
        },
        timeout);
  }
};

bool connected(const json::Value& s) { return s["connected"] == true; }
bool in_room(const json::Value& s, const std::string& code) { return connected(s) && s["room"] == code; }

// The player `id` of a state, or null.
json::Value player(const json::Value& s, const std::string& id) {
  for (const auto& p : s["players"])
    if (p["id"] == id) return p;
  return nullptr;
}

TEST(HeadlessMaproom, TwoInstancesShareARoomAndBothReconnectAfterTheServiceRestarts) {
  test::RelayingPlatform fake;

  // The first instance replays one position for about 37 s, so that it is still moving once
  // it is in the room (the sender drops what comes while it is not).
  Sandbox scratch;
  const fs::path replay = scratch.root / "replay.txt";
  {
    std::ofstream out(replay, std::ios::binary);
    for (int i = 0; i < 30; ++i) out << "100000 200000 500\n";
  }
  Instance a(fake, replay);
  Instance b(fake);
  ASSERT_TRUE(eventually([&] { return boot_has(a.box, "setup: complete") && boot_has(b.box, "setup: complete"); }, kStart));
  ASSERT_TRUE(a.sign_in("abc")) << "the first instance did not sign in";
  ASSERT_TRUE(b.sign_in("player")) << "the second instance did not sign in";

  json::Value created = a.invoke("maproom_create");
  ASSERT_EQ(created["ok"], true) << created;
  EXPECT_EQ(created["value"]["status"], "creating");
  ASSERT_TRUE(a.room_state_becomes([](const json::Value& s) { return connected(s) && s["room"].is_string(); }, 30s))
      << a.last_room_state();
  const std::string code = a.last_room_state()["room"].get<std::string>();
  const std::string a_id = a.last_room_state()["playerId"].get<std::string>();

  json::Value joined = b.invoke("maproom_join", {{"room", " maproom " + code + " "}});
  ASSERT_EQ(joined["ok"], true) << joined;
  ASSERT_TRUE(b.room_state_becomes([&](const json::Value& s) { return in_room(s, code); }, 30s)) << b.last_room_state();
  const std::string b_id = b.last_room_state()["playerId"].get<std::string>();
  EXPECT_NE(a_id, b_id);
  EXPECT_TRUE(a.room_state_becomes([&](const json::Value& s) { return !player(s, b_id).is_null(); }, 10s));

  // A mark of the first reaches the second, at the pixel it was drawn on.
  json::Value marked = a.invoke("maproom_add_mark_px", {{"px", 1200.5}, {"py", 3400}, {"label", "  Agua dulce  "}});
  ASSERT_EQ(marked["ok"], true) << marked;
  ASSERT_TRUE(b.room_state_becomes([](const json::Value& s) { return s["marks"].size() == 1; }, 10s)) << b.last_room_state();
  json::Value mark = b.last_room_state()["marks"][0];
  EXPECT_EQ(mark["label"], "Agua dulce");
  EXPECT_EQ(mark["playerId"], a_id);
  EXPECT_NEAR(mark["px"].get<double>(), 1200.5, 1e-6);
  EXPECT_NEAR(mark["py"].get<double>(), 3400, 1e-6);
  // The second's room state on demand says the same.
  json::Value asked = b.invoke("maproom_state");
  EXPECT_EQ(asked["value"]["marks"], b.last_room_state()["marks"]);

  // The replayed position of the first shows as its player in the second.
  core::PixelPoint at = core::world_to_pixel(core::default_calibration(), 100000, 200000);
  ASSERT_TRUE(b.room_state_becomes([&](const json::Value& s) { return player(s, a_id)["px"].is_number(); }, 20s))
      << b.last_room_state();
  json::Value seen = player(b.last_room_state(), a_id);
  EXPECT_NEAR(seen["px"].get<double>(), at.px, 1e-6);
  EXPECT_NEAR(seen["py"].get<double>(), at.py, 1e-6);

  // The service goes away: both are out of the room; it comes back: both reconnect by
  // themselves, and neither joins again by itself. (A connection that ends with texts still
  // queued keeps its room, so the replay ends and its last presence leaves first.)
  ASSERT_TRUE(a.program->wait_for("replay finished", 60s));
  std::this_thread::sleep_for(500ms);
  fake.stop();
  for (Instance* i : {&a, &b}) {
    EXPECT_TRUE(i->room_state_becomes([](const json::Value& s) { return !connected(s) && s["room"].is_null(); }, 20s))
        << i->last_room_state();
  }
  fake.start();
  for (Instance* i : {&a, &b}) {
    EXPECT_TRUE(i->room_state_becomes(
        [](const json::Value& s) { return connected(s) && s["room"].is_null() && s["marks"].empty(); }, 30s))
        << i->last_room_state();
  }
  ASSERT_TRUE(fake.rooms().wait_for_connections(2, 5s));
  std::this_thread::sleep_for(1s);  // time for a join that should not come
  for (const auto& f : fake.rooms().frames()) {
    auto v = json::parse(f.text);
    ASSERT_TRUE(v) << f.text;
    EXPECT_TRUE((*v)["type"] == "presence_hello" || (*v)["type"] == "presence_update") << f.text;
  }
  EXPECT_GE(fake.rooms().frames().size(), 2u);  // each connection greets first

  // The token never reaches the output.
  for (Instance* i : {&a, &b})
    for (const auto& l : i->program->lines()) EXPECT_EQ(l.find("fixture-token-"), std::string::npos) << l;
}

}  // namespace
}  // namespace vo::e2e
