// The hotkey threads, the repeat rule and the actions, over the scripted hotkey system.
#include "src/hotkeys/hotkey_actions.h"

#include <gtest/gtest.h>

#include <thread>

#include "src/platform/fake/fake_env.h"
#include "src/platform/fake/fake_hotkeys.h"
#include "src/platform/fake/fake_processes.h"
#include "tests/app/app_test_support.h"
#include "tests/support/app_world.h"

namespace vo::hotkeys {
namespace {

using core::MOD_ALT;
using core::MOD_CONTROL;
using core::MOD_SHIFT;

// value() throws on text that is not JSON, so a typing mistake in a test's data fails at once.
json::Value parse(const std::string& text) { return json::parse(text).value(); }

template <class F>
bool eventually(F f, int ms = 3000) {
  // Time is counted in 5 ms sleeps: 3000 ms means 600 tries and one more at the end. Slow checks
  // make the real wait longer.
  for (int i = 0; i < ms / 5; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return f();
}

// An application world whose hotkeys come from a scripted system. The callbacks from deps() refer
// to this object's members, so it must outlive the hotkey thread.
struct World : test::AppWorld {
  platform::FakeHotkeySystem keys;
  // A plain bool that the hotkey thread may read through its callback, so set it before start().
  // The counters below are atomic because actions can run on that thread.
  bool other_flavor = false;
  std::atomic<int> map_views{0}, expands{0};

  // `hotkeys` replaces the whole bindings object of the defaults.
  explicit World(const std::string& settings_json = "{}", std::optional<std::string> hotkeys = {})
      : AppWorld({.settings_json = settings_json, .application = true}) {
    if (hotkeys) state->settings.with([&](json::Value& s) { s["hotkeys"] = parse(*hotkeys); });
  }
  // Stops the thread while keys and the counters still exist; members are destroyed only after
  // this body.
  ~World() { stop_hotkey_thread(state->hotkey_thread); }

  HotkeyDeps deps() {
    HotkeyDeps d;
    d.open_registrar = keys.factory();
    d.other_flavor_running = [this] { return other_flavor; };
    d.toggle_map_view = [this] { ++map_views; };
    d.toggle_minimap_expand = [this] { ++expands; };
    return d;
  }
  void start() { start_hotkeys(state->hotkey_thread, *app, deps()); }
  json::Value setting(const char* group, const char* key) {
    // The group must exist, but a missing key gives null, so tests can compare it without a
    // special case.
    return state->settings.with([&](const json::Value& s) { return s.at(group).contains(key) ? s.at(group).at(key) : json::Value(); });
  }
  // Returns the first failure report, or none when nothing was reported.
  std::optional<std::string> failed_payload() {
    for (auto& e : shell.emitted())
      if (e.event == "hotkey://failed") return e.payload_json;
    return std::nullopt;
  }
};

TEST(Bindings, StringMembersInKeyOrder) {
  // The number and the null are dropped while the empty string is kept. mark_here comes before
  // zoom_in although it was written later.
  auto got = bindings_from_settings(parse(R"({"hotkeys":{"zoom_in":"F1","a":"","b":3,"c":null,"mark_here":"Ctrl+B"}})"));
  EXPECT_EQ(got, (std::vector<HotkeyBinding>{{"a", ""}, {"mark_here", "Ctrl+B"}, {"zoom_in", "F1"}}));
  EXPECT_TRUE(bindings_from_settings(parse(R"({"hotkeys":["F1"]})")).empty());
  EXPECT_TRUE(bindings_from_settings(parse(R"({})")).empty());
  EXPECT_EQ(json::write(bindings_json({{"a", "F1"}})), R"([{"action":"a","spec":"F1"}])");
}

TEST(HotkeyThread, RegistersReportsFailuresAndRunsPresses) {
  // Covers the ways a binding can fare: blank, unparsable, held by another program, free, a repeat
  // of an earlier one, and an action with no body. The order of the names fixes the order of
  // registration and of the report.
  World w("{}", R"({"a_unbound":"  ","b_bad":"Ctrl+","c_taken":"Ctrl+Alt+T","d_first":"Ctrl+Alt+D",
                   "e_same":" Ctrl+Alt+D ","toggle_minimap":"Ctrl+Shift+M","zz_unknown":"F9"})");
  w.keys.hold_elsewhere(MOD_CONTROL | MOD_ALT, 'T');
  w.start();
  ASSERT_TRUE(w.state->hotkey_thread.copy().has_value());
  ASSERT_TRUE(eventually([&] { return w.failed_payload().has_value(); }));
  // The blank binding is no failure. e_same loses to d_first, which took the same combination just
  // before, and its spec is reported without the surrounding spaces.
  EXPECT_EQ(*w.failed_payload(),
            R"([{"action":"b_bad","spec":"Ctrl+"},{"action":"c_taken","spec":"Ctrl+Alt+T"},)"
            R"({"action":"e_same","spec":"Ctrl+Alt+D"}])");
  // Identifiers count every binding; a refused combination is tried twice.
  std::vector<int32_t> ids;
  for (auto& a : w.keys.attempts()) ids.push_back(a.id);
  // a_unbound and b_bad use up 1 and 2 without an attempt. c_taken tries 3 twice, d_first gets 4,
  // e_same tries 5 twice, and the last two take 6 and 7.
  EXPECT_EQ(ids, (std::vector<int32_t>{3, 3, 4, 5, 5, 6, 7}));

  // The press is sent only once the combination is held, since the registration happens on another
  // thread.
  ASSERT_TRUE(eventually([&] { return w.keys.held(MOD_CONTROL | MOD_SHIFT, 'M'); }));
  ASSERT_TRUE(w.keys.press(MOD_CONTROL | MOD_SHIFT, 'M'));
  ASSERT_TRUE(eventually([&] { return w.setting("minimap", "visible") == json::Value(false); }));
  ASSERT_TRUE(w.keys.press(0, 0x78));  // an action without a body only logs and counts
  // Two uses: the minimap toggle and the unknown action.
  EXPECT_TRUE(eventually([&] { return w.state->features.value("hotkey_used") == 2u; }));
}

TEST(HotkeyThread, OneRefusalIsRetriedAndTheOtherFlavourSilencesTheReport) {
  World w("{}", R"({"mark_here":"Ctrl+Alt+B","zoom_in":"Ctrl+Alt+Z"})");
  // mark_here comes first in key order, so the single scripted refusal hits Ctrl+Alt+B and its
  // second try succeeds. Ctrl+Alt+Z is held elsewhere and fails both times.
  w.keys.fail_next(1);
  w.keys.hold_elsewhere(MOD_CONTROL | MOD_ALT, 'Z');
  w.other_flavor = true;
  // Recording begins before the thread starts, so the message cannot be missed.
  test::LogRecorder logs;
  w.start();
  ASSERT_TRUE(eventually([&] { return w.keys.held(MOD_CONTROL | MOD_ALT, 'B'); }));
  ASSERT_TRUE(eventually([&] {
    auto m = logs.messages(log::Level::Info, kTarget);
    return std::find(m.begin(), m.end(), "hotkeys already held by the other overlay flavor; skipping warning") != m.end();
  }));
  // Checked after the skip message has been logged; any earlier, a missing event would prove
  // nothing.
  EXPECT_FALSE(w.failed_payload());
}

TEST(HotkeyThread, RestartReleasesTheOldRegistrationsFirst) {
  World w("{}", R"({"toggle_minimap":"Ctrl+Shift+M"})");
  w.start();
  ASSERT_TRUE(eventually([&] { return w.keys.held(MOD_CONTROL | MOD_SHIFT, 'M'); }));
  w.state->settings.with([](json::Value& s) { s["hotkeys"]["toggle_minimap"] = "Ctrl+Shift+N"; });
  // Starting again with a filled slot replaces the running thread. One live registrar and a free
  // Ctrl+Shift+M show that the old registrations are gone.
  w.start();
  ASSERT_TRUE(eventually([&] { return w.keys.held(MOD_CONTROL | MOD_SHIFT, 'N'); }));
  EXPECT_FALSE(w.keys.held(MOD_CONTROL | MOD_SHIFT, 'M'));
  EXPECT_EQ(w.keys.live_registrars(), 1);
  EXPECT_FALSE(w.failed_payload());
  // Stopping empties the slot and gives up the remaining combination.
  stop_hotkey_thread(w.state->hotkey_thread);
  EXPECT_FALSE(w.state->hotkey_thread.copy().has_value());
  EXPECT_EQ(w.keys.live_registrars(), 0);
  EXPECT_FALSE(w.keys.held(MOD_CONTROL | MOD_SHIFT, 'N'));
}

TEST(HotkeyThread, AThreadThatNeverReportsLeavesTheSlotEmpty) {
  World w;
  auto d = w.deps();
  // A short limit, because the start has to wait it out in full: start_thread claims success but
  // no body ever reports ready.
  d.ready_timeout = std::chrono::milliseconds(50);
  d.start_thread = [](std::string, std::function<void()>) { return true; };  // the body never runs
  test::LogRecorder logs;
  start_hotkeys(w.state->hotkey_thread, *w.app, d);
  EXPECT_FALSE(w.state->hotkey_thread.copy().has_value());
  EXPECT_EQ(logs.messages(log::Level::Error, kTarget), std::vector<std::string>{"hotkey thread did not report ready"});
}

TEST(RepeatRule, DropsQuickRepeatsExceptSteps) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, double>> presses;  // action, seconds
    std::vector<bool> runs;
  };
  // In the first case the third toggle comes 0.4 s after the one that ran but 0.2 s after the
  // dropped one, and is refused, so dropped presses also restart the interval. In the interleaved
  // case another action in between lets the same toggle run again after 0.2 s.
  const std::vector<Case> cases{
      {"three toggles 200 ms apart", {{"toggle_minimap", 0}, {"toggle_minimap", 0.2}, {"toggle_minimap", 0.4}}, {true, false, false}},
      {"three zooms", {{"zoom_in", 0}, {"zoom_in", 0.1}, {"zoom_in", 0.2}}, {true, true, true}},
      {"opacity steps", {{"opacity_down", 0}, {"opacity_down", 0.01}}, {true, true}},
      {"interleaved", {{"toggle_minimap", 0}, {"mark_here", 0.1}, {"toggle_minimap", 0.2}}, {true, true, true}},
      {"350 ms is enough", {{"mark_here", 0}, {"mark_here", 0.350}}, {true, true}},
      {"349.9 ms is not", {{"mark_here", 0}, {"mark_here", 0.3499}}, {true, false}},
  };
  for (const Case& c : cases) {
    // A new filter per case keeps the last press of one case from affecting the next.
    RepeatFilter f;
    for (size_t i = 0; i < c.presses.size(); ++i)
      EXPECT_EQ(f.admit(c.presses[i].first, 100 + c.presses[i].second), c.runs[i]) << c.name << " #" << i;
  }
}

TEST(Actions, ZoomAndOpacitySteps) {
  struct Case {
    const char* action;
    const char* minimap;
    const char* key;
    // The exact JSON text, so "3000.0" also checks that the value is stored as a floating-point
    // number.
    std::string stored;
  };
  // Zoom steps by a factor of 1.35: 1000 becomes 1350, while 2500 would reach 3375 and stops at
  // 3000, and 160 would fall to about 119 and stops at 150. Opacity moves by 0.1 between 0.25 and
  // 1. Values of the wrong type are ignored: reading "900" as a number would give about 667, not
  // 444. A missing or non-boolean toggle counts as on, so its first press turns it off.
  const std::vector<Case> cases{
      {"zoom_out", R"({"radius_m":2500})", "radius_m", "3000.0"},
      {"zoom_in", R"({"radius_m":160})", "radius_m", "150.0"},
      {"zoom_in", R"({"radius_m":"900"})", "radius_m", "444.0"},
      {"zoom_out", R"({"radius_m":1000})", "radius_m", "1350.0"},
      {"opacity_up", R"({"opacity":0.95})", "opacity", "1.0"},
      {"opacity_down", R"({"opacity":0.3})", "opacity", "0.25"},
      {"opacity_up", R"({"opacity":"0.5"})", "opacity", "0.95"},
      {"opacity_down", R"({"opacity":1})", "opacity", "0.9"},
      {"toggle_minimap", R"({})", "visible", "false"},
      {"toggle_minimap", R"({"visible":false})", "visible", "true"},
      {"toggle_click_through", R"({"click_through":"yes"})", "click_through", "false"},
  };
  for (const Case& c : cases) {
    // Each case gets its own world, so the emitted list holds the events of one action.
    World w;
    // Replaces the whole minimap object; keys absent from the case are really absent, not filled
    // with defaults.
    w.state->settings.with([&](json::Value& s) { s["minimap"] = parse(c.minimap); });
    run_hotkey_action(*w.app, w.deps(), c.action);
    EXPECT_EQ(json::write(w.setting("minimap", c.key)), c.stored) << c.action << " " << c.minimap;
    EXPECT_EQ(w.shell.emitted_names(), std::vector<std::string>{"settings://changed"}) << c.action;
  }
}

TEST(Actions, QuestsToggleAndTheMinimapToggles) {
  World w;
  // Without the key the panel counts as hidden, so the first toggle shows it, unlike the minimap's
  // visible flag.
  w.state->settings.with([](json::Value& s) { s["vornpilot"].erase("show_quests_panel"); });
  run_hotkey_action(*w.app, w.deps(), "toggle_quests");
  EXPECT_EQ(w.setting("vornpilot", "show_quests_panel"), json::Value(true));
  run_hotkey_action(*w.app, w.deps(), "toggle_quests");
  EXPECT_EQ(w.setting("vornpilot", "show_quests_panel"), json::Value(false));
  // toggle_fullmap and toggle_map_view lead to the same callback, hence two map views from three
  // actions.
  run_hotkey_action(*w.app, w.deps(), "toggle_fullmap");
  run_hotkey_action(*w.app, w.deps(), "toggle_map_view");
  run_hotkey_action(*w.app, w.deps(), "toggle_minimap_expand");
  EXPECT_EQ(w.map_views, 2);
  EXPECT_EQ(w.expands, 1);
}

TEST(Actions, MarkHereNamesTheWaypointInTheLanguage) {
  struct Case {
    const char* language;  // nullptr: none
    const char* name;
  };
  // The language is compared by exact case: "EN" is not English and gets the Spanish name, as does
  // a missing language.
  const std::vector<Case> cases{{"en", "My position"}, {"EN", "Mi posición"}, {"es", "Mi posición"}, {nullptr, "Mi posición"}};
  for (const Case& c : cases) {
    World w;
    w.state->settings.with([&](json::Value& s) {
      if (c.language) s["language"] = c.language;
      else s.erase("language");
    });
    // Without a known position the action adds no waypoint and emits no event.
    run_hotkey_action(*w.app, w.deps(), "mark_here");
    EXPECT_TRUE(w.state->waypoints.copy().empty()) << "no position yet";
    EXPECT_TRUE(w.shell.emitted().empty());
    // The first and third numbers become the waypoint's x and z.
    w.state->position.with([](core::MovementTracker& t) { t.tracker_update(100, 200, 300, 1.0); });
    run_hotkey_action(*w.app, w.deps(), "mark_here");
    auto list = w.state->waypoints.copy();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, c.name);
    EXPECT_EQ(list[0].x, 100);
    EXPECT_EQ(list[0].z, 300);
    EXPECT_FALSE(list[0].color);
    // The waypoint must also be on disk when the action returns, not just in memory.
    EXPECT_EQ(overlay::load_waypoints(w.roaming()).size(), 1u);
    EXPECT_EQ(w.shell.emitted_names(), std::vector<std::string>{"waypoints://changed"});
  }
}

TEST(Actions, ReloadUiReloadsTheWindowsThatExist) {
  World w;
  shell::WindowSpec minimap;
  minimap.label = "minimap";
  // Only the minimap is created here, so a script run for main would mean that the action does not
  // check which windows exist.
  ASSERT_TRUE(w.shell.create_window(minimap));
  // Recording starts after the window is made, so the exact list below holds just the action's own
  // messages.
  test::LogRecorder logs;
  run_hotkey_action(*w.app, w.deps(), "reload_ui");
  auto ops = w.shell.operations();
  EXPECT_NE(std::find(ops.begin(), ops.end(), "eval minimap"), ops.end());
  EXPECT_EQ(std::find(ops.begin(), ops.end(), "eval main"), ops.end());
  auto info = logs.messages(log::Level::Info, kTarget);
  EXPECT_EQ(info, (std::vector<std::string>{"hotkey: reload_ui", "UI reloaded by hotkey"}));
}

TEST(Helpers, JsonStrAtPath) {
  json::Value v = parse(R"({"a":{"b":"x","n":1},"s":"top"})");
  // The default is returned unless the path ends at a string: a number, a missing key, a step into
  // a string and an object all fall back to "d".
  EXPECT_EQ(json_str_at_path(v, {"a", "b"}, "d"), "x");
  EXPECT_EQ(json_str_at_path(v, {"s"}, "d"), "top");
  EXPECT_EQ(json_str_at_path(v, {"a", "n"}, "d"), "d");
  EXPECT_EQ(json_str_at_path(v, {"a", "missing"}, "d"), "d");
  EXPECT_EQ(json_str_at_path(v, {"s", "deeper"}, "d"), "d");
  EXPECT_EQ(json_str_at_path(v, {"a"}, "d"), "d");
}

TEST(Helpers, OtherFlavourIsAnotherProcessOfAFlavourName) {
  platform::FakeProcessTable t;
  t.self = 10;
  // The process has a matching name but its id equals self, so it is not counted.
  t.add(10, {"VaelmorCorvanOverlay.exe"});
  EXPECT_FALSE(other_flavor_running(t)) << "this process itself";
  // The different spelling of the name checks that letter case is ignored.
  t.add(11, {"kestrovamapoverlay.EXE"});
  EXPECT_TRUE(other_flavor_running(t));
  platform::FakeProcessTable none;
  none.add(3, {"VaelmorClient-Win64-Shipping.exe"});
  EXPECT_FALSE(other_flavor_running(none));
}

TEST(Availability, ProbeFailsForTakenAndUnparsableCombinations) {
  platform::FakeHotkeySystem keys;
  EXPECT_FALSE(check_hotkey_available("Ctrl+", keys.factory()));
  EXPECT_FALSE(check_hotkey_available("Shift", keys.factory()));
  // Unparsable texts are refused before a registration is attempted.
  EXPECT_TRUE(keys.attempts().empty()) << "nothing is tried for an unparsable text";
  keys.hold_elsewhere(MOD_CONTROL, 'K');
  EXPECT_FALSE(check_hotkey_available("Ctrl+K", keys.factory()));
  EXPECT_TRUE(check_hotkey_available("Ctrl+J", keys.factory()));
  // A probe works by really registering the combination, so it must let go again or it would block
  // the key it reported as free.
  EXPECT_FALSE(keys.held(MOD_CONTROL, 'J')) << "released at once";
  EXPECT_EQ(keys.attempts().back().id, kProbeId);
}

TEST(Availability, ACombinationOfOurOwnThreadIsNotAvailable) {
  World w("{}", R"({"toggle_minimap":"Ctrl+Shift+M"})");
  w.start();
  ASSERT_TRUE(eventually([&] { return w.keys.held(MOD_CONTROL | MOD_SHIFT, 'M'); }));
  // The lower-case, spaced text parses to the combination the thread holds. The probe goes through
  // the same system and is refused like any other claimant.
  EXPECT_FALSE(check_hotkey_available("ctrl + shift + m", w.keys.factory()));
}

}  // namespace
}  // namespace vo::hotkeys
