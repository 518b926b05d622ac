/*
 * Sends commands through the recording shell to an installed dispatcher and checks what comes
 * back, in which order, and what is left behind. `send` fires a call and returns its tag, `call`
 * also waits for the answer, and the recorder keeps the order of arrival. Arguments are decoded
 * before a command's body runs, so several tests check that a refused call changed no state,
 * emitted no event and raised no counter. Service clients are either passed in when the world is
 * built or provided afterwards, and gates made from promises hold some bodies back to make the
 * order certain.
 */
#include "src/commands/dispatcher.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "src/base/json.h"
#include "src/kestrova/token_store.h"
#include "tests/commands/commands_support.h"
#include "tests/kestrova/kestrova_support.h"
#include "tests/support/fake_companion.h"

namespace vo::test {
namespace {

// Names are matched exactly: a different case or a space at either end is enough to miss, and the
// answer repeats the name with that space still in it.
TEST(DispatcherTest, UnknownNamesAreNotFoundWithTheNameAsSent) {
  CommandWorld w;
  for (std::string name : {"Get_settings", " get_settings", "get_settings ", "abcdefghi", "x"}) {
    Answer a = w.call(name);
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "Command " + name + " not found");
  }
}

// A real platform client against the fake platform, signed in: a forced account state would
// ask the platform.
struct SignedInPlatform {
  // Must stay declared before `client`, whose initializer stores a token through this world's
  // session and then moves the session out. Members are initialized in order of declaration.
  kestrova::testing::World platform;
  std::shared_ptr<kestrova::PlatformClient> client = [this] {
    // The token has to be saved while the session is still here; after the move below it belongs
    // to the client.
    EXPECT_TRUE(kestrova::save_platform_token(platform.session->tokens, "fixture-token-abc"));
    auto c = std::make_shared<kestrova::PlatformClient>();
    c->session = std::move(platform.session);
    return c;
  }();
};

// A room client whose connection never opens; its environment is the test's own.
std::shared_ptr<maproom::RoomClient> quiet_room(maproom::RoomEnv env, Clock& clock) {
  // Only the address is stored, so the caller's clock must outlive the room client. The tests
  // declare the clock before the world for that reason.
  env.clock = &clock;
  env.start_connection = [](maproom::Room&) {};
  return std::make_shared<maproom::RoomClient>(std::move(env));
}

TEST(DispatcherTest, SnakeCaseKeyIsMissingTheCamelCaseKey) {
  SignedInPlatform p;
  CommandWorld w(TestClients{.platform = p.client});
  Answer a = w.call("kestrova_auth_state", R"({"force_refresh":true})");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text,
            "invalid args `forceRefresh` for command `kestrova_auth_state`: command kestrova_auth_state missing "
            "required key forceRefresh");
  EXPECT_TRUE(p.platform.platform.requests().empty());  // the body never ran
}

// With several keys missing, the error names the first one in declared order. The second call
// gives only `name`, leaving px and py out, and the text must mention px.
TEST(DispatcherTest, ParametersDecodeInDeclaredOrder) {
  CommandWorld w;
  Answer a = w.call("kestrova_exchange_code");
  EXPECT_EQ(a.text,
            "invalid args `code` for command `kestrova_exchange_code`: command kestrova_exchange_code missing "
            "required key code");
  a = w.call("add_waypoint_at_pixel", R"({"name":"x"})");
  EXPECT_NE(a.text.find("`px`"), std::string::npos) << a.text;
}

TEST(DispatcherTest, RefusedPixelAddsNoWaypointAndCountsNothing) {
  CommandWorld w;
  Answer a = w.call("add_waypoint_at_pixel", R"({"px":"120","py":5,"name":"camp"})");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text,
            "invalid args `px` for command `add_waypoint_at_pixel`: invalid type: string \"120\", expected f64");
  EXPECT_FALSE(std::filesystem::exists(w.roaming() / "waypoints.json"));
  EXPECT_TRUE(w.state->waypoints.copy().empty());
  EXPECT_EQ(w.state->features.value("waypoint_add").value(), 0u);
  EXPECT_TRUE(w.shell.emitted().empty());

  // The same call with px as a number succeeds and writes the file, so its absence above came from
  // the refusal and not from a wrong path.
  a = w.call("add_waypoint_at_pixel", R"({"px":120,"py":5,"name":"camp"})");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_TRUE(std::filesystem::exists(w.roaming() / "waypoints.json"));
}

// The refused source is quoted in the error as a JSON string, so quotes and backslashes appear
// escaped. Settings, events and the change counter must all stay as they were.
TEST(DispatcherTest, UnknownBasemapSourceChangesNothing) {
  CommandWorld w;
  json::Value before = w.state->settings.copy();
  for (std::string bad : {" quarlen", "Quarlen", "vornmaps", "a\"b\\c"}) {
    Answer a = w.call("set_basemap_source", json::write(json::Value{{"source", bad}}));
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "unknown basemap source " + json::write(json::Value(bad)));
  }
  EXPECT_EQ(w.call("set_basemap_source", R"({"source":" quarlen"})").text, "unknown basemap source \" quarlen\"");
  EXPECT_EQ(w.state->settings.copy(), before);
  EXPECT_TRUE(w.shell.emitted().empty());
  EXPECT_EQ(w.state->features.value("basemap_change").value(), 0u);
}

TEST(DispatcherTest, SynchronousCommandsAnswerBeforeTheHandlerReturns) {
  CommandWorld w;
  std::string tag = w.send("get_settings");
  EXPECT_EQ(w.answers.count(tag), 1u);  // no waiting: answered inside fire_invoke
}

TEST(DispatcherTest, AsynchronousAnswersArriveInCompletionOrder) {
  SignedInPlatform p;
  std::promise<void> second_done;
  std::shared_future<void> release = second_done.get_future().share();
  // The fake platform blocks inside its reply for "slow" until the test sets the promise, while
  // "fast" is answered at once. The future is captured by copy, so the script keeps its own handle
  // to the gate.
  p.platform.platform.script("GET", "/api/public/pergaminos/page", [release](const RecordedRequest& r) {
    std::string cat = query_pairs(r.query)["cat"];
    if (cat == "slow") release.wait();
    return Reply::json(json::write(json::Value{{"cat", cat}}));
  });
  CommandWorld w(TestClients{.platform = p.client});
  std::string slow = w.send("pergaminos_page", R"({"cat":"slow"})");
  std::string fast = w.send("pergaminos_page", R"({"cat":"fast"})");
  ASSERT_TRUE(w.answers.wait(fast));
  // Checked before the gate opens, so the slow call cannot have been answered yet. If calls were
  // handled one after another, the wait for `fast` above would time out instead.
  EXPECT_EQ(w.answers.count(slow), 0u);
  second_done.set_value();
  auto a = w.answers.wait(slow);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->text, R"({"cat":"slow"})");
  EXPECT_EQ(w.answers.order(), (std::vector<std::string>{fast, slow}));
}

// Two apply_hotkeys calls are held at a gate while a third command is sent. That the third answers
// at once shows the blocked body is not on the calling thread, and the run order shows the two
// bodies did not overtake each other.
TEST(DispatcherTest, WaitingSynchronousBodiesRunOffTheEventLoopInCallOrder) {
  TestClients s;
  std::promise<void> go;
  std::shared_future<void> gate = go.get_future().share();
  std::mutex mu;
  std::vector<int> runs;
  int n = 0;
  // Set before `s` is moved into the world. `n` is raised under the mutex, so the numbers in
  // `runs` follow the order in which bodies got past the gate.
  s.hotkeys.apply_hotkeys = [&, gate] {
    gate.wait();
    std::lock_guard lock(mu);
    runs.push_back(++n);
  };
  CommandWorld w(std::move(s));
  // The world does not hand over this client by itself; until it is provided, the command has none
  // to call. The pointer shares ownership of the whole set of test clients.
  w.provide<hotkeys::HotkeyClient>(&TestClients::hotkeys);
  std::string first = w.send("apply_hotkeys");
  std::string second = w.send("apply_hotkeys");
  // The event loop is free meanwhile: other calls answer at once.
  std::string settings = w.send("get_settings");
  EXPECT_EQ(w.answers.count(settings), 1u);
  EXPECT_EQ(w.answers.count(first), 0u);
  go.set_value();
  ASSERT_TRUE(w.answers.wait(second));
  EXPECT_EQ(w.answers.wait(first)->text, "null");
  auto order = w.answers.order();
  // The first entry is the get_settings answer, which arrived while both bodies were held, so the
  // comparison starts at the second.
  EXPECT_EQ(std::vector<std::string>(order.begin() + 1, order.end()), (std::vector<std::string>{first, second}));
  EXPECT_EQ(runs, (std::vector<int>{1, 2}));
}

// An exception thrown inside a body becomes an answer of the form "command <name> panicked:
// <what>", and the same text goes to the log. The three failures come from different depths: a
// client function, the room's position source and its token loader.
TEST(DispatcherTest, AFailingBodyAnswersAndIsLoggedAsPanicWithoutItsArguments) {
  LogRecorder logs;
  ManualClock clock;
  TestClients s;
  s.minimap.toggle_map_view = [] { throw std::runtime_error("boom"); };
  // The room's environment fails inside the real bodies: where it is placed (the last
  // position) or whose token the web API sends.
  maproom::RoomEnv env;
  env.calibration = [] { return core::calibration_for_source(core::MapSource::Quarlen); };
  env.last_sample = []() -> std::optional<maproom::WorldSample> { throw std::runtime_error("sample broke"); };
  env.load_token = []() -> std::optional<std::string> { throw std::logic_error("pool boom"); };
  s.room = quiet_room(std::move(env), clock);
  CommandWorld w(std::move(s));
  w.provide<minimap::MinimapClient>(&TestClients::minimap);

  Answer a = w.call("toggle_map_view");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "command toggle_map_view panicked: boom");
  a = w.call("maproom_add_mark", R"({"label":"SECRET-CODE-4711"})");
  EXPECT_EQ(a.text, "command maproom_add_mark panicked: sample broke");
  a = w.call("friends_api", R"({"method":"GET","path":"/auth/voice"})");
  EXPECT_EQ(a.text, "command friends_api panicked: pool boom");

  EXPECT_TRUE(logs.any_contains("panic: command toggle_map_view panicked: boom"));
  EXPECT_TRUE(logs.any_contains("panic: command friends_api panicked: pool boom"));
  // Refused calls and failures alike leave no argument text in the log.
  w.call("kestrova_exchange_code", R"({"code":5,"token":"SECRET-CODE-4711"})");
  // The marker text enters in different ways: as a mark's label, as an extra key of a refused call
  // and as a cookie value. No recorded log entry may contain it.
  w.call("vornpilot_set_cookie", R"({"domain":"https://x","cookie":"SECRET-CODE-4711"})");
  EXPECT_FALSE(logs.any_contains("SECRET-CODE-4711"));
}

// No service is connected here, yet a call without its required key still gets the decoding error.
// "unavailable" is the answer only once the arguments are valid, and such a call raises no feature
// counter.
TEST(DispatcherTest, UnconnectedSeamsAnswerUnavailableAfterDecoding) {
  CommandWorld w;
  EXPECT_EQ(w.call("maproom_join", R"({"room":"ABC123"})").text, "unavailable");
  EXPECT_EQ(w.call("kestrova_graveyard", R"({"history":false})").text, "unavailable");
  EXPECT_NE(w.call("kestrova_graveyard").text.find("missing required key history"), std::string::npos);
  EXPECT_EQ(w.call("vornpilot_login", R"({"domain":"https://x"})").text, "unavailable");
  EXPECT_EQ(w.state->features.value("vornpilot_login").value(), 0u);
}

// The body's own error arrives without the "invalid args" prefix or the panic wording. The second
// call shows that an accepted field answers null and that the extra key `x` is ignored.
TEST(DispatcherTest, BodyErrorTextsReachThePageUnchanged) {
  ManualClock clock;
  CommandWorld w(TestClients{.room = quiet_room({}, clock)});
  Answer a = w.call("voice_set_share", R"({"field":"shareAge","enabled":true})");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "INVALID_SHARE_FIELD");
  EXPECT_EQ(w.call("voice_set_share", R"({"field":"shareName","enabled":true,"x":1})").text, "null");
}

}  // namespace
}  // namespace vo::test
