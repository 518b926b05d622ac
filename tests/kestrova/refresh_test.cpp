/*
 * Drives the refresh tick and the loop around it with scripted callbacks and compares what happens
 * in which tick with hand-worked lists. The tick tests go through run(), which builds a RefreshEnv
 * from a Script, calls refresh_tick with a single RefreshCounters and returns a Trace. The
 * counters carry everything from one tick to the next, so a run depends on its order and has to
 * start with fresh ones. The other tests cover how settings become an interval and a switch, how
 * the loop sleeps and wakes, and the environment built over a real session.
 */
#include "src/kestrova/refresh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "src/kestrova/auth_flow.h"
#include "src/platform/fake/fake_processes.h"
#include "tests/kestrova/kestrova_support.h"

namespace vo::kestrova {
namespace {

// A scripted world for the tick: each value may change from one tick to the next.
struct Script {
  // The defaults describe a signed-in user with polls enabled, no game, a 3 s interval and a
  // server answer of "no"; a case overrides just what it is about.
  std::function<bool(int tick)> token = [](int) { return true; };
  std::function<bool(int tick)> game = [](int) { return false; };
  std::function<bool(int tick)> dino = [](int) { return true; };
  std::function<int(int tick)> interval = [](int) { return 3; };
  std::function<bool(int tick)> answer_on_server = [](int) { return false; };
};

// What happened in which tick (ticks count from 1).
struct Trace {
  // Tick numbers in the order the callbacks fired, so a callback that fired twice in a tick would
  // show that number twice.
  std::vector<int> account, fast, full, storage;
  int game_lookups = 0;
};

// Runs ticks 1 to `ticks` against the script. The callbacks refer to `s` and to locals of this
// function, so env must not outlive the call; the counters are copied out if the caller wants
// them.
Trace run(const Script& s, int ticks, RefreshCounters* counters_out = nullptr) {
  Trace t;
  // Declared outside the loop because the callbacks capture it by reference. A loop with a tick
  // variable of its own would leave them asking the script about tick 0.
  int tick = 0;
  RefreshEnv env;
  env.token_present = [&] { return s.token(tick); };
  env.game_running = [&] {
    // Counted per call and not per tick, so a second lookup within the same tick would raise the
    // total.
    ++t.game_lookups;
    return s.game(tick);
  };
  env.dino_enabled = [&] { return s.dino(tick); };
  env.live_poll_interval_secs = [&] { return s.interval(tick); };
  env.fetch_account = [&] {
    AuthState a;
    a.logged_in = a.guild_member = true;
    a.on_kestrova_server = s.answer_on_server(tick);
    return a;
  };
  // The account list is filled here and not in fetch_account. With a constant answer the table
  // still expects an entry per request, which shows that an unchanged answer is announced too.
  env.announce = [&](const AuthState&) { t.account.push_back(tick); };
  env.poll_live = [&](LivePoll p) { (p == LivePoll::Fast ? t.fast : t.full).push_back(tick); };
  env.refresh_storage = [&] { t.storage.push_back(tick); };
  RefreshCounters c;
  for (tick = 1; tick <= ticks; ++tick) refresh_tick(c, env);
  if (counters_out) *counters_out = c;
  return t;
}

// `last` is an upper bound that need not be hit: every(1, 5, 60) ends with 56, as 61 would be past
// it.
std::vector<int> every(int first, int step, int last) {
  std::vector<int> out;
  for (int i = first; i <= last; i += step) out.push_back(i);
  return out;
}

auto always(bool v) {
  return [v](int) { return v; };
}

// Each poll adds its interval to a sum, and the one that brings it to 30 is full. At 3 s, nine
// fast polls make 27 and the tenth, in tick 30, is full; at 10 s, ticks 10 and 20 are fast and 30
// is full; at 30 s no fast poll is left.
TEST(RefreshTick, Table) {
  using Ticks = std::vector<int>;
  struct Case {
    const char* name;
    Script script;
    int ticks;
    Ticks account, fast, full, storage;
  };
  // The scripts below are copies, so changing one leaves `game` as it was for the next.
  Script game;
  game.game = always(true);
  Script on_server;  // the game is off, but the platform sees the user on its server
  on_server.answer_on_server = always(true);
  // The answer in tick 11 is the first to say "on the server", so the 5-tick rhythm 1, 6, 11 ends
  // there and the next request comes in 11 + 60 = 71 although the game is still running.
  Script game_then_server = game;
  game_then_server.answer_on_server = [](int tick) { return tick >= 11; };
  // Tick 6 still sees the game and asks; from then on the 60-tick spacing applies, which gives 66.
  // The live poll due in tick 9 finds neither game nor server.
  Script game_leaves = game;
  game_leaves.game = [](int tick) { return tick <= 6; };
  // Counters zeroed by a missing token wait a full interval, unlike new ones, which ask in tick 1.
  // With ticks 1 to 3 lacking a token, tick 4 counts as the first, so the account follows in tick
  // 8 with the game and in tick 63 without it.
  Script fresh_token_game = game;
  fresh_token_game.token = [](int tick) { return tick >= 4; };
  Script fresh_token_no_game;
  fresh_token_no_game.token = [](int tick) { return tick >= 4; };
  Script ten_s = game;
  ten_s.interval = [](int) { return 10; };
  Script thirty_s = game;
  thirty_s.interval = [](int) { return 30; };
  // A pause keeps the counters instead of clearing them. After tick 10 the live counter stands at
  // 1, so ticks 41 and 42 complete the three; the storage counter stands at 10 and reaches 30 in
  // tick 60. The sum of 9 from the three early polls is kept as well, which makes the poll in tick
  // 60 the full one.
  Script dino_paused = game;
  dino_paused.dino = [](int tick) { return tick <= 10 || tick > 40; };
  // One tick without a token is enough to reset: counting restarts in tick 9, so the live poll
  // comes in 11 and the account in 13, where an unbroken run would have had 9 and 11.
  Script token_lost = game;
  token_lost.token = [](int tick) { return tick != 8; };

  // The four lists in each row are account, fast, full and storage ticks, in that order. The
  // storage step follows neither the game nor the server: it also runs in the row where both are
  // off.
  const std::vector<Case> cases = {
      {"no token: nothing at all", Script{.token = always(false)}, 70, {}, {}, {}, {}},
      {"game off, not on the server: account every 60 ticks, no live polls", Script{}, 130, {1, 61, 121}, {}, {},
       {30, 60, 90, 120}},
      {"game on, not on the server: account every 5 ticks; nine fast polls then a full one", game, 60,
       every(1, 5, 60), {3, 6, 9, 12, 15, 18, 21, 24, 27, 33, 36, 39, 42, 45, 48, 51, 54, 57}, {30, 60}, {30, 60}},
      {"on the server without the game: account every 60 ticks, live polls go on", on_server, 61, {1, 61},
       {3, 6, 9, 12, 15, 18, 21, 24, 27, 33, 36, 39, 42, 45, 48, 51, 54, 57}, {30, 60}, {30, 60}},
      {"seen on the server: the next request 60 ticks later", game_then_server, 75, {1, 6, 11, 71},
       {3, 6, 9, 12, 15, 18, 21, 24, 27, 33, 36, 39, 42, 45, 48, 51, 54, 57, 63, 66, 69, 72, 75}, {30, 60},
       {30, 60}},
      {"game window gone: back to 60 ticks, live polls stop", game_leaves, 70, {1, 6, 66}, {3, 6}, {}, {30, 60}},
      {"a fresh token with the game: first request in its fifth tick", fresh_token_game, 20, {8, 13, 18},
       {6, 9, 12, 15, 18}, {}, {}},
      {"a fresh token without the game: first request in its sixtieth tick", fresh_token_no_game, 70, {63}, {}, {},
       {33, 63}},
      {"interval 10: fast, fast, full", ten_s, 60, every(1, 5, 60), {10, 20, 40, 50}, {30, 60}, {30, 60}},
      {"interval 30: every poll full", thirty_s, 90, every(1, 5, 90), {}, {30, 60, 90}, {30, 60, 90}},
      {"polls paused: account goes on, live and storage counters wait", dino_paused, 62, every(1, 5, 62),
       {3, 6, 9, 42, 45, 48, 51, 54, 57}, {60}, {60}},
      {"token gone for a tick: everything starts over", token_lost, 20, {1, 6, 13, 18}, {3, 6, 11, 14, 17, 20}, {},
       {}},
  };
  // run() makes new counters per call, so the rows do not influence each other and their order is
  // free.
  for (const auto& c : cases) {
    Trace t = run(c.script, c.ticks);
    EXPECT_EQ(t.account, c.account) << c.name;
    EXPECT_EQ(t.fast, c.fast) << c.name;
    EXPECT_EQ(t.full, c.full) << c.name;
    EXPECT_EQ(t.storage, c.storage) << c.name;
  }
}

// The lookup is lazy: a tick asks for the game just when a step is due and the last answer did not
// already settle the matter.
TEST(RefreshTick, TheGameIsLookedUpOnlyWhenItCanChangeADecision) {
  // Signed in, no game: the account step needs the game once its counter passes 3; the live
  // step only every third tick.
  Trace t = run(Script{}, 3);
  EXPECT_EQ(t.game_lookups, 2);  // tick 1 (account), tick 3 (live poll due); at most once a tick

  Script on_server;
  on_server.answer_on_server = always(true);
  Trace s = run(on_server, 30);
  EXPECT_EQ(s.game_lookups, 1);  // only before the first answer said "on the server"
}

TEST(RefreshTick, WithoutATokenTheCountersStartOver) {
  Script s;
  // Five ticks with a token leave an answer in `last` and ticks on the counters; the sixth has
  // none and must clear both, so that nothing from the old sign-in reaches the next one.
  s.token = [](int tick) { return tick <= 5; };
  RefreshCounters c;
  run(s, 6, &c);
  EXPECT_EQ(c.account, 0);
  EXPECT_FALSE(c.last);
  EXPECT_EQ(c.live, 0);
  EXPECT_EQ(c.fast_sum, 0);
  EXPECT_EQ(c.storage, 0);
}

// The settings as the tick reads them, from a document holding `value` at `kestrova.key`
// (or nothing there).
RefreshSettings refresh_settings_with(const char* key, const std::optional<json::Value>& value) {
  json::Value doc = json::Value::object();
  if (value) doc["kestrova"][key] = *value;
  return refresh_settings_of(app::SettingsView(doc));
}

// Numbers lose their fraction and are then held between 3 and 60: 45.9 gives 45, 500 gives 60 and
// -4 gives 3. Text, booleans and null count as absent and give 3, even "10".
TEST(RefreshSettings, PollIntervalAndSwitch) {
  struct Case {
    std::optional<json::Value> value;
    int seconds;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, 3},
                                         {json::Value(1), 3},
                                         {json::Value(2.5), 3},
                                         {json::Value(3.9), 3},
                                         {json::Value(10u), 10},
                                         {json::Value(45.9), 45},
                                         {json::Value(60), 60},
                                         {json::Value(500), 60},
                                         {json::Value(-4), 3},
                                         {json::Value("10"), 3},
                                         {json::Value(true), 3},
                                         {json::Value(nullptr), 3}}) {
    EXPECT_EQ(refresh_settings_with("poll_interval_s", c.value).live_poll_interval_secs, c.seconds)
        << (c.value ? json::write(*c.value) : "absent");
  }
  // Just a real boolean false turns the polls off. The text "false" and the number 0 are of the
  // wrong type and leave the default, on.
  auto dino_enabled = [](const std::optional<json::Value>& v) { return refresh_settings_with("dino_enabled", v).dino_enabled; };
  EXPECT_TRUE(dino_enabled(std::nullopt));
  EXPECT_TRUE(dino_enabled(json::Value(true)));
  EXPECT_FALSE(dino_enabled(json::Value(false)));
  EXPECT_TRUE(dino_enabled(json::Value("false")));
  EXPECT_TRUE(dino_enabled(json::Value(0)));
}

// token_present doubles as the tick counter, since a tick without a token still asks it once. No
// bell is set in env, so the loop goes on by the clock alone; three sleeps for three ticks show
// that none follows the last.
TEST(RefreshLoop, SleepsASecondBeforeEachTick) {
  test::ManualClock clock;
  int ticks = 0;
  RefreshEnv env;
  env.token_present = [&] {
    ++ticks;
    return false;
  };
  platform_refresh_loop(env, clock, [&] { return ticks < 3; });
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::milliseconds>(3, std::chrono::seconds(1)));
}

TEST(RefreshLoop, WithoutATokenItSleepsUntilATokenIsSaved) {
  test::ManualClock clock;
  Bell saved;
  // Atomic because on_sleep runs on the loop's thread while the test reads the count here.
  std::atomic<int> sleeps{0};
  std::atomic<bool> done{false};
  clock.on_sleep = [&](std::chrono::milliseconds) { ++sleeps; };
  RefreshEnv env;
  env.token_present = [] { return false; };
  env.token_saved = &saved;
  std::thread loop([&] { platform_refresh_loop(env, clock, [&] { return !done; }); });
  // One turn, then asleep on the bell; each ring gives one more turn.
  auto settled_at = [&](int n) {
    for (int i = 0; i < 400 && sleeps < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return sleeps == n;
  };
  EXPECT_TRUE(settled_at(1)) << sleeps;
  saved.ring();
  EXPECT_TRUE(settled_at(2)) << sleeps;
  // Set before the ring: a loop woken first could still find `done` false and go back to the bell,
  // and join would wait for ever.
  done = true;
  saved.ring();
  loop.join();
}

TEST(RefreshEnvironment, AnnouncesTheAccountStateFromThePlatform) {
  testing::World w;
  ASSERT_TRUE(exchange_auth_code(*w.session, "player").has_value());
  platform::FakeProcessTable processes;
  platform::FakeWindowSystem windows;
  // The window belongs to process 42, and the probe needs both to report a running game.
  processes.add(42, {"VaelmorClient-Win64-Shipping.exe"});
  windows.add(7, 42, platform::ScreenRect{0, 0, 800, 600});

  std::vector<std::pair<std::string, std::string>> events;
  json::Value settings = json::Value::object();
  settings["kestrova"]["dino_enabled"] = false;
  RefreshEnv env = refresh_env_for(
      *w.session, game_window_probe(processes, windows),
      [&] { return refresh_settings_of(app::SettingsView(settings)); },
      [&](std::string_view name, const std::string& payload) { events.emplace_back(name, payload); });
  EXPECT_TRUE(env.game_running());
  EXPECT_FALSE(env.dino_enabled());
  EXPECT_EQ(env.live_poll_interval_secs(), 3);

  RefreshCounters c;
  // New counters ask in their first tick, so a single tick is enough for one request and one
  // event.
  refresh_tick(c, env);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "auth://changed");
  // Compared as raw text, so key order and the explicit nulls are part of what the page receives.
  EXPECT_EQ(events[0].second,
            R"({"loggedIn":true,"guildMember":true,"onKestrovaServer":true,"user":{"id":"u-player","displayName":"Player",)"
            R"("discordDisplayName":null,"steamId":null,"steamName":null,"steamVerified":true,"avatarUrl":null},"error":null})");
  EXPECT_EQ(w.platform.count("/auth/desktop/me"), 1u);
  ASSERT_TRUE(c.last);
  EXPECT_TRUE(c.last->on_kestrova_server);

  ASSERT_TRUE(platform_logout(*w.session).has_value());
  // Without a token the tick drops the last answer but announces nothing, so the event count stays
  // at 1.
  refresh_tick(c, env);
  EXPECT_FALSE(c.last);
  EXPECT_EQ(events.size(), 1u);
}

}  // namespace
}  // namespace vo::kestrova
