#include "src/maproom/push_to_talk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "src/maproom/voice.h"

#include "src/platform/fake/fake_session.h"
#include "tests/support/app_world.h"
#include "tests/support/log_recorder.h"
#include "tests/support/manual_clock.h"

namespace vo::maproom {
namespace {

// Windows virtual-key codes. The Win key has a left and a right code, and a letter key uses the
// code of its capital letter.
constexpr uint32_t kF8 = 0x77, kF9 = 0x78, kCtrl = 0x11, kShift = 0x10, kAlt = 0x12, kLWin = 0x5B, kRWin = 0x5C;
constexpr uint32_t kX = 'X', kMouse4 = 0x05;

// The watcher over a fake keyboard, a hand-driven clock and a key setting a test changes.
struct PttWorld {
  test::ManualClock clock;
  platform::FakeKeyState keys;
  std::string setting = "F8";
  // Counts reads of the setting, including the one start_ptt_watcher makes in the constructor.
  int reads = 0;
  std::vector<bool> emitted;
  PttEnv env;
  PttWatcher watcher;

  // The callbacks capture this and env points at members, so a PttWorld has to stay where it was
  // built.
  explicit PttWorld(std::string key) : setting(std::move(key)) {
    env.clock = &clock;
    env.read_key = [this] {
      ++reads;
      return ptt_key_from_settings(json::Value{{"voice", {{"ptt_key", setting}}}});
    };
    env.keys = &keys;
    env.emit = [this](bool pressed) { emitted.push_back(pressed); };
    watcher = start_ptt_watcher(env);
  }
  void hold(std::vector<uint32_t> vks) {
    std::lock_guard lock(keys.mu);
    keys.held = std::move(vks);
  }
  // Ticks and returns what they emitted.
  std::vector<bool> run(int ticks) {
    // Dropping earlier emits makes the result cover these ticks only; an empty result means that
    // nothing changed.
    emitted.clear();
    for (int i = 0; i < ticks; ++i) ptt_tick(watcher, env);
    return emitted;
  }
};

using Emits = std::vector<bool>;

// A room whose connection never starts, with voice on or off.
std::shared_ptr<Room> voice_room(bool on) {
  RoomEnv env;
  env.start_connection = [](Room&) {};
  auto room = std::make_shared<Room>(std::move(env));
  voice_set_presence(*room, on, std::nullopt);
  return room;
}

TEST(PushToTalk, TickTableForCtrlF8) {
  struct Step {
    std::vector<uint32_t> held;
    Emits emits;
  };
  // The watcher carries its pressed state from one step to the next, so the order of the rows
  // matters: a row expects an emit only where the combination changes against the row before.
  const std::vector<Step> steps{
      {{kF8}, {}},                      // F8 alone is not Ctrl+F8
      {{kCtrl}, {}},                    // nor is Ctrl alone
      {{kCtrl, kF8}, {true}},           // one true ...
      {{kCtrl, kF8, kShift}, {}},       // extra modifiers do not matter
      {{kCtrl}, {false}},               // releasing F8: one false
      {{kCtrl, kF8}, {true}},
      {{kF8}, {false}},                 // releasing Ctrl: one false
      {{kCtrl, kShift, kAlt, kF8}, {true}},
      {{}, {false}},
  };
  PttWorld w("Ctrl+F8");
  for (size_t i = 0; i < steps.size(); ++i) {
    w.hold(steps[i].held);
    // Five ticks with the same keys show that a change is reported once and not on each tick.
    EXPECT_EQ(w.run(5), steps[i].emits) << "step " << i;
  }
}

TEST(PushToTalk, HoldingTenSecondsGivesOneTrueAndOneFalseOnRelease) {
  PttWorld w("F8");
  w.hold({kF8});
  // 400 ticks of 25 ms make the ten seconds. Each tick sleeps once, so the two runs together leave
  // 800 sleeps.
  EXPECT_EQ(w.run(400), Emits{true});
  w.hold({});
  EXPECT_EQ(w.run(400), Emits{false});
  EXPECT_EQ(w.clock.sleeps().size(), 800u);
  EXPECT_EQ(w.clock.sleeps().front(), std::chrono::milliseconds(25));
}

TEST(PushToTalk, AChangedSettingIsPickedUpWithinFortyTicks) {
  PttWorld w("F8");
  EXPECT_EQ(w.reads, 1);
  w.hold({kF8});
  EXPECT_EQ(w.run(1), Emits{true});
  w.setting = "F9";
  // Ticks 2 to 39 still watch F8; the 40th reads the setting and finds F8 no longer counts.
  EXPECT_EQ(w.run(38), Emits{});
  // This is tick 40 (1 + 38 + 1). F8 is still held, but the setting read now names F9, which is
  // up, so the watcher reports a release.
  EXPECT_EQ(w.run(1), Emits{false});
  EXPECT_EQ(w.reads, 2);
  w.hold({kF9});
  EXPECT_EQ(w.run(1), Emits{true});
  // These are ticks 42 to 81. The next read falls on tick 80, which brings the count to three.
  EXPECT_EQ(w.run(40), Emits{});
  EXPECT_EQ(w.reads, 3);
}

TEST(PushToTalk, KeySettingFallsBackToF8) {
  // A string with something in it is kept untouched, spaces included. A blank one, also when its
  // blank is the wide space U+3000, a value of another type and a missing entry give F8.
  const std::vector<std::pair<json::Value, std::string>> cases{
      {json::Value{{"voice", {{"ptt_key", "Ctrl+F8"}}}}, "Ctrl+F8"},
      {json::Value{{"voice", {{"ptt_key", " F9 "}}}}, " F9 "},  // as stored
      {json::Value{{"voice", {{"ptt_key", ""}}}}, "F8"},
      {json::Value{{"voice", {{"ptt_key", " \u3000 "}}}}, "F8"},
      {json::Value{{"voice", {{"ptt_key", 8}}}}, "F8"},
      {json::Value{{"voice", json::Value::object()}}, "F8"},
      {json::Value::object(), "F8"},
  };
  for (const auto& [doc, want] : cases) EXPECT_EQ(ptt_key_from_settings(doc), want) << doc.dump();

  // The same fallback seen through the watcher: an empty setting makes it listen to F8.
  PttWorld w("");
  w.hold({kF8});
  EXPECT_EQ(w.run(1), Emits{true});
}

TEST(PushToTalk, KeyTable) {
  struct Case {
    std::string spec;
    std::vector<uint32_t> held;
    bool down;
  };
  // A spec is down when its key and each modifier it names are held. Either Win key satisfies Win,
  // and mouse names are accepted in lower case too.
  const std::vector<Case> cases{
      {"Win+X", {kLWin, kX}, true},
      {"Win+X", {kRWin, kX}, true},
      {"Win+X", {kX}, false},
      {"Mouse4", {kMouse4}, true},
      {"mouse1", {0x01}, true},
      {"Alt+F8", {kAlt, kF8}, true},
      {"Shift+F8", {kF8}, false},
      {"Ctrl+Shift+F8", {kCtrl, kShift, kF8}, true},
      {"Ctrl+Shift+F8", {kCtrl, kF8}, false},
      {"NoSuchKey", {kF8}, false},  // an unknown spec counts as released
      {"Ctrl", {kCtrl}, false},     // a spec with no key
      {"", {kF8}, false},
  };
  for (const Case& c : cases) {
    platform::FakeKeyState keys;
    keys.held = c.held;
    EXPECT_EQ(ptt_key_down(c.spec, keys), c.down) << c.spec;
  }
}

TEST(PttButtons, NamesTheReadableButtonsInOrder) {
  struct Case {
    std::vector<uint32_t> unreadable;
    std::vector<std::string> names;
  };
  // The mouse codes skip 0x03, so Mouse3 is 0x04 and the side buttons are 0x05 and 0x06. An
  // unreadable button leaves a gap in the names; the others keep their numbers.
  const std::vector<Case> cases = {
      {{}, {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"}},
      {{0x05, 0x06}, {"Mouse1", "Mouse2", "Mouse3"}},
      {{0x04}, {"Mouse1", "Mouse2", "Mouse4", "Mouse5"}},
      {{0x01, 0x02, 0x04, 0x05, 0x06}, {}},
  };
  for (const Case& c : cases) {
    platform::FakeKeyState keys;
    keys.unreadable = c.unreadable;
    PttButtons buttons;
    publish_ptt_buttons(buttons, keys);
    EXPECT_EQ(ptt_button_names(buttons), c.names) << c.unreadable.size();
  }
}

TEST(PushToTalk, WithoutAVoiceSessionTheKeysAreNotAskedAndTheWatcherWaits) {
  PttWorld w("F8");
  bool voice = true;
  int waits = 0;
  // The other tests on PttWorld leave voice_on and wait_for_voice unset, and the watcher then
  // polls from the first tick.
  w.env.voice_on = [&] { return voice; };
  // Turns voice on before it returns, so that a single wait is enough for the tick to go on.
  w.env.wait_for_voice = [&] {
    ++waits;
    voice = true;  // a session starts
  };
  w.hold({kF8});
  EXPECT_EQ(w.run(3), Emits{true});
  int queried = w.keys.queries;

  // The session ends with the key held: the pages hear it go up, the watcher waits for the
  // next session without asking the keys or sleeping its ticks, then reads the setting again.
  voice = false;
  w.setting = "F9";
  size_t sleeps = w.clock.sleeps().size();
  int reads = w.reads;
  // One tick does the whole change: it emits the release, waits once and reads the setting again.
  // The counters below show that it neither asked the keys nor slept.
  EXPECT_EQ(w.run(1), Emits{false});
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(w.keys.queries, queried);
  EXPECT_EQ(w.clock.sleeps().size(), sleeps);
  EXPECT_EQ(w.reads, reads + 1);
  w.hold({kF9});
  EXPECT_EQ(w.run(1), Emits{true});

  // Ended with nothing held: nothing to report.
  w.hold({});
  // This false is the ordinary release of F9. It leaves the watcher with nothing pressed before
  // voice ends again.
  EXPECT_EQ(w.run(1), Emits{false});
  voice = false;
  EXPECT_EQ(w.run(1), Emits{});
  EXPECT_EQ(waits, 2);
}

TEST(PttThread, PollsOnlyWhileTheRoomHasAVoiceSession) {
  struct Stop {};
  test::AppWorld world({.application = true});
  platform::FakePlatform fake;
  fake.keys->held = {kF8};
  std::shared_ptr<Room> room = voice_room(false);
  std::atomic<int> sleeps{0};
  std::atomic<bool> stop{false};
  // Runs on the watcher's thread while the test thread reads sleeps and sets stop, hence the
  // atomics. Throwing here is what gets the body out of its loop.
  world.clock.on_sleep = [&](std::chrono::milliseconds) {
    ++sleeps;
    if (stop) throw Stop{};
  };
  // No PttButtons is given, so the thread has to run with a null pointer there.
  commands::ModuleThread t = ptt_module_thread(fake.session(), room, nullptr);
  std::thread runner([&] {
    try {
      t.body(*world.app);
    } catch (const Stop&) {
    }
  });
  auto queries = [&] {
    std::lock_guard lock(fake.keys->mu);
    return fake.keys->queries;
  };
  // Real time has to pass here, as the body runs on its own thread. No queries and no sleeps after
  // 200 ms mean that it is blocked waiting for voice, not ticking idly.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(queries(), 0);
  EXPECT_EQ(sleeps, 0);

  voice_set_presence(*room, true, std::nullopt);
  // One deadline of five seconds serves both waiting loops, so a missing event fails the test
  // instead of hanging it.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (world.events("voice://ptt").empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(world.events("voice://ptt").size(), 1u);

  voice_set_presence(*room, false, std::nullopt);
  while (world.events("voice://ptt").size() < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Gives a tick still under way time to finish, so that the count taken next is final.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  int settled = queries();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(queries(), settled);

  // Set before voice comes back, so the first sleep after the wake-up throws. F8 is still held and
  // may be reported once more by then, which is why at least two events are expected, not exactly
  // two.
  stop = true;
  voice_set_presence(*room, true, std::nullopt);
  runner.join();
  auto ptt = world.events("voice://ptt");
  ASSERT_GE(ptt.size(), 2u);
  EXPECT_EQ(ptt[0].payload_json, "true");
  EXPECT_EQ(ptt[1].payload_json, "false");
}

TEST(PttThread, WithoutKeyStateItSaysSoOnceAndEnds) {
  test::AppWorld world({.application = true});
  platform::FakePlatform fake;
  platform::PlatformSession os = fake.session();
  // Makes opening the keyboard fail with a reason. Voice is on in this room, so the body ends
  // because of that failure and not because it is waiting for a session; the reason must show up
  // in the warning.
  os.open_key_state = [] {
    return platform::Opened<platform::KeyState>(std::unexpected(std::string("Wayland session")));
  };
  test::LogRecorder log;
  auto buttons = std::make_shared<PttButtons>();
  commands::ModuleThread t = ptt_module_thread(os, voice_room(true), buttons);
  EXPECT_EQ(t.name, "ptt");
  t.body(*world.app);  // returns instead of polling
  EXPECT_TRUE(ptt_button_names(*buttons).empty());  // no button is offered for capture
  auto warnings = log.messages(log::Level::Warn, "vaelmor_overlay_lib::maproom");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("Wayland session"), std::string::npos);
  EXPECT_TRUE(world.clock.sleeps().empty());
}

TEST(PttThread, ReadsTheSettingAndEmitsThroughTheShell) {
  struct Stop {};
  test::AppWorld world({.application = true});
  world.state->settings.with([](json::Value& d) { d["voice"]["ptt_key"] = "Ctrl+F8"; });
  platform::FakePlatform fake;
  fake.keys->held = {kCtrl, kF8};
  int ticks = 0;
  // The body runs on the test's own thread here, so a plain int will do. The keys go up at the
  // tenth sleep and the loop ends at the twentieth, leaving time for one press and one release.
  world.clock.on_sleep = [&](std::chrono::milliseconds) {
    ++ticks;
    if (ticks == 10) {
      std::lock_guard lock(fake.keys->mu);
      fake.keys->held.clear();
    }
    if (ticks == 20) throw Stop{};  // ends the endless loop
  };
  fake.keys->unreadable = {0x05, 0x06};  // a session without the side buttons
  auto buttons = std::make_shared<PttButtons>();
  commands::ModuleThread t = ptt_module_thread(fake.session(), voice_room(true), buttons);
  EXPECT_TRUE(ptt_button_names(*buttons).empty());  // nothing known before the thread runs
  EXPECT_THROW(t.body(*world.app), Stop);
  EXPECT_EQ(ptt_button_names(*buttons), (std::vector<std::string>{"Mouse1", "Mouse2", "Mouse3"}));
  auto ptt = world.events("voice://ptt");
  ASSERT_EQ(ptt.size(), 2u);
  EXPECT_EQ(ptt[0].payload_json, "true");
  EXPECT_EQ(ptt[1].payload_json, "false");
}

}  // namespace
}  // namespace vo::maproom
