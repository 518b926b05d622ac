// The supervisor's tick, its placement rule and the config reader, over a scripted world.
#include "src/minimap/supervisor.h"
#include "src/minimap/minimap_config.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vo::minimap {
namespace {

constexpr WindowId kGame = 77;
constexpr WindowId kMain = 5;

// A world the test sets up between ticks.
struct ScriptedEnv : SupervisorEnv {
  MinimapConfig cfg;
  // The defaults are a world in which the first tick shows the minimap, so a test can break one
  // condition at a time. Operations are returned but not applied here: visible, topmost and exists
  // keep the value the test gave them.
  bool exists = true;
  std::optional<WindowId> game = kGame;
  bool minimized = false;
  std::optional<WindowId> foreground = kGame;
  bool allowed = true;
  bool expanded = false;
  bool registered = true;
  bool visible = true;
  bool topmost = true;
  std::optional<ScreenRect> rect = ScreenRect{0, 0, 2560, 1440};
  double scale = 1.0;
  int lookups = 0;

  MinimapConfig config() override { return cfg; }
  int exists_queries = 0;
  bool minimap_exists() override {
    ++exists_queries;
    return exists;
  }
  std::optional<WindowId> find_game_window() override {
    ++lookups;
    return game;
  }
  bool is_minimized(WindowId) override { return minimized; }
  int foreground_queries = 0;
  std::optional<WindowId> foreground_window() override {
    ++foreground_queries;
    return foreground;
  }
  bool main_in_front(std::optional<WindowId> fg) override { return fg == kMain; }
  bool access_allowed() override { return allowed; }
  bool expanded_now() override { return expanded; }
  bool minimap_registered() override { return registered; }
  bool minimap_visible() override { return visible; }
  bool minimap_topmost() override { return topmost; }
  std::optional<ScreenRect> client_rect(WindowId) override { return rect; }
  double minimap_scale() override { return scale; }
};

bool has(const std::vector<Op>& ops, OpKind kind) {
  return std::any_of(ops.begin(), ops.end(), [&](const Op& o) { return o.kind == kind; });
}
// Searches from the end, because a later operation of the same kind overrides an earlier one when
// they are applied in order.
std::optional<Op> last_of(const std::vector<Op>& ops, OpKind kind) {
  for (auto it = ops.rbegin(); it != ops.rend(); ++it)
    if (it->kind == kind) return *it;
  return std::nullopt;
}

// Keeps one environment and one state across ticks. Tests that tick through a table of cases make
// their own pair for each case, so that no miss count or shown flag carries over.
class Tick : public ::testing::Test {
 protected:
  void SetUp() override { env.cfg.game_rect_ms = 250; }  // a lookup every tick
  std::vector<Op> tick() { return supervisor_tick(state, env); }
  ScriptedEnv env;
  SupervisorState state;
};

// The wanted values are the logical width and height, the physical width and height, then x and y.
// Positions are physical and include the origin of the game's client rectangle.
TEST(Placement, CornersExpandedAndScale) {
  struct Case {
    const char* name;
    Corner corner;
    bool expanded;
    ScreenRect rect;
    double scale;
    double panels;
    Placement want;
  };
  // Bottom-right at 1.5 has a margin of 16 * 1.5 = 24, so x = 2560 - 390 - 24 = 2146. Panels add
  // to the height: 260 + 92 = 352 and y = 1080 - 352 - 16 = 712. Expanded takes 0.78 * 1080 =
  // 842.4, placed as 842 and centred whatever the corner: x = (1920 - 842) / 2 = 539. With a panel
  // the height is 934, so y = 20 + (1080 - 934) / 2 = 93.
  const std::vector<Case> cases{
      {"bottom-right at 1.5", Corner::BottomRight, false, {0, 0, 2560, 1440}, 1.5, 0, {260, 260, 390, 390, 2146, 1026}},
      {"top-left offset", Corner::TopLeft, false, {100, 50, 800, 600}, 1.0, 0, {260, 260, 260, 260, 116, 66}},
      {"top-right", Corner::TopRight, false, {0, 0, 1920, 1080}, 1.0, 0, {260, 260, 260, 260, 1644, 16}},
      {"bottom-left with panels", Corner::BottomLeft, false, {0, 0, 1920, 1080}, 1.0, 92, {260, 352, 260, 352, 16, 712}},
      {"expanded 1920x1080", Corner::BottomRight, true, {0, 0, 1920, 1080}, 1.0, 0, {842.4, 842.4, 842, 842, 539, 119}},
      {"expanded offset with panel", Corner::TopLeft, true, {10, 20, 1920, 1080}, 1.0, 92, {842.4, 934.4, 842, 934, 549, 93}},
      {"bad scale counts as 1", Corner::TopLeft, false, {0, 0, 800, 600}, 0.0, 0, {260, 260, 260, 260, 16, 16}},
  };
  for (const Case& c : cases) {
    MinimapConfig cfg;
    cfg.corner = c.corner;
    cfg.expanded = c.expanded;
    cfg.panel_height = c.panels;
    Placement p = compute_placement(c.rect, cfg, c.scale);
    EXPECT_DOUBLE_EQ(p.width, c.want.width) << c.name;
    EXPECT_DOUBLE_EQ(p.height, c.want.height) << c.name;
    EXPECT_EQ(p.width_px, c.want.width_px) << c.name;
    EXPECT_EQ(p.height_px, c.want.height_px) << c.name;
    EXPECT_EQ(p.x, c.want.x) << c.name;
    EXPECT_EQ(p.y, c.want.y) << c.name;
  }
}

// Show, size, position and click-through come together in the first tick. A second tick with
// nothing changed must return an empty list, or the window would be touched four times a second.
TEST_F(Tick, FirstTickShowsAndPlacesBottomRightAtScale) {
  env.cfg.corner = Corner::BottomRight;
  env.scale = 1.5;
  auto ops = tick();
  ASSERT_TRUE(has(ops, OpKind::Show));
  EXPECT_TRUE(last_of(ops, OpKind::Show)->flag);  // game active
  auto pos = last_of(ops, OpKind::SetPosition);
  ASSERT_TRUE(pos);
  EXPECT_EQ(pos->x, 2146);
  EXPECT_EQ(pos->y, 1026);
  auto size = last_of(ops, OpKind::SetSize);
  EXPECT_DOUBLE_EQ(size->width, 260);  // logical; 390 physical at 1.5
  EXPECT_TRUE(has(ops, OpKind::SetIgnoreCursor));
  // An unchanged world sends nothing more.
  EXPECT_TRUE(tick().empty());
}

// The first failed lookup is forgiven and the second hides. The operation carries its reasons:
// user is true because the setting is on, game_active is false.
TEST_F(Tick, LosingTheGameForTwoPollsHides) {
  ASSERT_TRUE(has(tick(), OpKind::Show));
  env.game.reset();
  EXPECT_FALSE(has(tick(), OpKind::Hide)) << "one missed lookup keeps the game";
  auto ops = tick();
  auto hide = last_of(ops, OpKind::Hide);
  ASSERT_TRUE(hide);
  EXPECT_TRUE(hide->user);
  EXPECT_FALSE(hide->game_active);
  EXPECT_FALSE(has(tick(), OpKind::Hide)) << "hidden once";
}

TEST_F(Tick, LookupRunsEveryGameRectInterval) {
  // A tick is 250 ms, so an interval of 1000 ms leaves three ticks without a lookup between two
  // that have one.
  env.cfg.game_rect_ms = 1000;
  for (int i = 0; i < 9; ++i) tick();
  EXPECT_EQ(env.lookups, 3);  // ticks 1, 5 and 9
}

TEST_F(Tick, NothingIsLookedForWhileTheMinimapCouldNotShow) {
  struct Case {
    const char* name;
    void (*change)(ScriptedEnv&, bool could_show);
  };
  const std::vector<Case> cases{
      {"signed out", [](ScriptedEnv& e, bool could) { e.allowed = could; }},
      {"switched off", [](ScriptedEnv& e, bool could) { e.cfg.visible = could; }},
  };
  for (const Case& c : cases) {
    ScriptedEnv e;
    e.cfg.game_rect_ms = 1000;
    SupervisorState s;
    c.change(e, false);
    for (int i = 0; i < 40; ++i) EXPECT_FALSE(has(supervisor_tick(s, e), OpKind::Show)) << c.name;
    EXPECT_EQ(e.lookups, 0) << c.name;
    EXPECT_EQ(e.foreground_queries, 0) << c.name;
    EXPECT_EQ(e.exists_queries, 0) << c.name;
    // Once it could show, the game is looked for at the next tick, not an interval later.
    c.change(e, true);
    EXPECT_TRUE(has(supervisor_tick(s, e), OpKind::Show)) << c.name;
    EXPECT_EQ(e.lookups, 1) << c.name;
  }
}

TEST_F(Tick, LookupsBackOffWhileTheGameIsAbsent) {
  env.cfg.game_rect_ms = 1000;
  env.game.reset();
  // 240 ticks of 250 ms are 60 s. By the intervals in the LookupInterval test the lookups fall at
  // 0, 1, 2, 4 and 8 s and then 4 s apart, 17 in all, inside the bounds of 14 and 18.
  for (int i = 0; i < 240; ++i) tick();  // one minute
  // 0 s, 1 s (absent now), then 2, 4, 8 s apart and every 4 s at most: far from 60.
  EXPECT_LE(env.lookups, 18);
  EXPECT_GE(env.lookups, 14);
  EXPECT_EQ(env.foreground_queries, 0);
  // The game that starts is found within the longest wait.
  env.game = kGame;
  int ticks = 0;
  while (!has(tick(), OpKind::Show) && ticks < 100) ++ticks;
  EXPECT_LE(static_cast<uint64_t>(ticks) * kTickMs, kAbsentLookupMaxMs);
  // Found again: back to every game_rect_ms.
  const int before = env.lookups;
  // Eight ticks are 2 s, room for two lookups at 1000 ms; a backed-off interval of 4 s would give
  // one at most.
  for (int i = 0; i < 8; ++i) tick();
  EXPECT_EQ(env.lookups - before, 2);
}

TEST(LookupInterval, DoublesFromTheConfiguredIntervalUpToTheLongest) {
  MinimapConfig cfg;
  cfg.game_rect_ms = 1000;
  SupervisorState st;
  // Two misses make the game absent but keep the configured 1000 ms; a third gives 2000 and a
  // fourth 4000, the longest. 255 is the largest count the type can hold: a plain shift by such a
  // count would pass 64 bits, which C++ leaves undefined, so the doubling has to be limited first.
  const std::vector<std::pair<uint8_t, uint64_t>> absent{{2, 1000}, {3, 2000}, {4, 4000}, {5, 4000}, {255, 4000}};
  for (auto [misses, want] : absent) {
    st.misses = misses;
    // The cast prints the count as a number; a uint8_t would come out as a character.
    EXPECT_EQ(lookup_interval_ms(st, cfg), want) << int(misses);
  }
  st.misses = 1;
  EXPECT_EQ(lookup_interval_ms(st, cfg), 1000u);
  st.misses = 9;
  st.game_present = true;
  EXPECT_EQ(lookup_interval_ms(st, cfg), 1000u);
  cfg.game_rect_ms = 10000;  // configured beyond the longest: kept
  st.game_present = false;
  EXPECT_EQ(lookup_interval_ms(st, cfg), 10000u);
}

// Losing the foreground is forgiven for three ticks, 750 ms, so a brief switch of windows does not
// make the minimap flicker. Coming back has no such delay.
TEST_F(Tick, GameOutOfFrontForFourTicksHidesAndReturningShows) {
  ASSERT_TRUE(has(tick(), OpKind::Show));
  env.foreground = 999;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(has(tick(), OpKind::Hide)) << i;
  EXPECT_TRUE(has(tick(), OpKind::Hide));
  env.foreground = kGame;
  EXPECT_TRUE(has(tick(), OpKind::Show));
}

// These four causes hide at the very next tick, unlike a missed lookup or a foreground lost to a
// foreign window, which are given some ticks of grace.
TEST_F(Tick, MinimizedGameMainInFrontNoAccessOrHiddenSettingHide) {
  struct Case {
    const char* name;
    void (*change)(ScriptedEnv&);
  };
  const std::vector<Case> cases{
      {"minimized", [](ScriptedEnv& e) { e.minimized = true; }},
      {"main in front", [](ScriptedEnv& e) { e.foreground = kMain; }},
      {"signed out", [](ScriptedEnv& e) { e.allowed = false; }},
      {"visible false", [](ScriptedEnv& e) { e.cfg.visible = false; }},
  };
  for (const Case& c : cases) {
    ScriptedEnv e;
    e.cfg.game_rect_ms = 250;
    SupervisorState s;
    ASSERT_TRUE(has(supervisor_tick(s, e), OpKind::Show)) << c.name;
    c.change(e);
    auto ops = supervisor_tick(s, e);
    auto hide = last_of(ops, OpKind::Hide);
    ASSERT_TRUE(hide) << c.name;
    EXPECT_EQ(hide->fullmap, e.foreground == kMain) << c.name;
    EXPECT_EQ(hide->user, e.cfg.visible) << c.name;
  }
}

TEST_F(Tick, ExpandedLayoutAndCollapseWhenHidden) {
  env.rect = ScreenRect{0, 0, 1920, 1080};
  env.cfg.click_through = true;
  tick();
  env.cfg.expanded = true;
  // The config reader switches click-through off for an expanded minimap; this scripted config has
  // to do the same by hand. The tick before applied true, so the change must show up as an
  // operation.
  env.cfg.click_through = false;
  env.expanded = true;
  auto ops = tick();
  auto size = last_of(ops, OpKind::SetSize);
  ASSERT_TRUE(size);
  EXPECT_DOUBLE_EQ(size->width, 842.4);
  EXPECT_DOUBLE_EQ(size->height, 842.4);
  auto pos = last_of(ops, OpKind::SetPosition);
  EXPECT_EQ(pos->x, 539);
  EXPECT_EQ(pos->y, 119);
  auto ignore = last_of(ops, OpKind::SetIgnoreCursor);
  ASSERT_TRUE(ignore);
  EXPECT_FALSE(ignore->flag);

  // Hiding an expanded minimap collapses it first.
  env.cfg.visible = false;
  ops = tick();
  ASSERT_TRUE(has(ops, OpKind::Collapse));
  EXPECT_LT(std::find_if(ops.begin(), ops.end(), [](const Op& o) { return o.kind == OpKind::Collapse; }),
            std::find_if(ops.begin(), ops.end(), [](const Op& o) { return o.kind == OpKind::Hide; }));
}

// While hidden, a size change is sent at once but the position is left out; it follows when the
// minimap is shown. The default corner is top-left, so x is the margin of 16.
TEST_F(Tick, SizeChangeWhileHiddenResizesAndReplacesWhenShown) {
  env.allowed = false;
  auto ops = tick();
  ASSERT_TRUE(has(ops, OpKind::SetSize));
  env.cfg.size_px = 300;
  ops = tick();
  auto size = last_of(ops, OpKind::SetSize);
  ASSERT_TRUE(size);
  EXPECT_DOUBLE_EQ(size->width, 300);
  EXPECT_FALSE(has(ops, OpKind::SetPosition));
  env.allowed = true;
  ops = tick();
  ASSERT_TRUE(has(ops, OpKind::SetPosition));
  EXPECT_EQ(last_of(ops, OpKind::SetPosition)->x, 16);
}

TEST_F(Tick, MovingTheGameOrChangingTheCornerReplaces) {
  tick();
  // The margin is added to the new origin: 100 + 16 = 116. In the top-right corner below, x
  // becomes 100 + 2560 - 260 - 16 = 2384.
  env.rect = ScreenRect{100, 0, 2560, 1440};
  EXPECT_EQ(last_of(tick(), OpKind::SetPosition)->x, 116);
  env.cfg.corner = Corner::TopRight;
  EXPECT_EQ(last_of(tick(), OpKind::SetPosition)->x, 100 + 2560 - 260 - 16);
  env.rect.reset();  // the client rectangle cannot be had: no placing, still shown
  // A changed margin would call for a new placement, so the absence of SetPosition is due to the
  // missing rectangle.
  env.cfg.margin_px = 0;
  auto ops = tick();
  EXPECT_FALSE(has(ops, OpKind::SetPosition));
  EXPECT_FALSE(has(ops, OpKind::Hide));
}

TEST_F(Tick, TopmostReassertedEveryIntervalWhenLost) {
  env.topmost = false;
  int asserts = 0;
  for (int i = 0; i < 16; ++i) asserts += has(tick(), OpKind::AssertTopmost);
  EXPECT_EQ(asserts, 2);  // every 2000 ms of shown ticks
  env.topmost = true;
  for (int i = 0; i < 16; ++i) EXPECT_FALSE(has(tick(), OpKind::AssertTopmost));
}

TEST_F(Tick, InvisibleWhileShownIsShownAgainWithoutSnapshot) {
  tick();
  env.visible = false;
  auto ops = tick();
  EXPECT_TRUE(has(ops, OpKind::Reshow));
  EXPECT_FALSE(has(ops, OpKind::Show));
}

TEST_F(Tick, MissingWindowIsRecreatedAtOnceThenEveryFiveSeconds) {
  tick();
  env.exists = false;
  env.cfg.panel_height = 92;
  // Recreate stands alone, since there is no window for another operation to act on; its height of
  // 352 is 260 plus the panel's 92.
  auto ops = tick();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].kind, OpKind::Recreate);
  EXPECT_DOUBLE_EQ(ops[0].height, 352);
  // The tick does not learn how its operation went, so the caller reports it. After a failure the
  // next try comes 20 ticks later, 5000 ms; after a success the state treats the window as not yet
  // shown.
  after_recreate(state, false);
  int recreates = 0, ticks = 0;
  while (recreates == 0 && ticks < 100) {
    ++ticks;
    recreates += has(tick(), OpKind::Recreate);
  }
  EXPECT_EQ(ticks, 20);
  after_recreate(state, true);
  env.exists = true;
  EXPECT_TRUE(has(tick(), OpKind::Show)) << "a recreated window is shown anew";
}

// --- the config reader ---

json::Value settings(const char* text) { return json::parse(text).value(); }

// A value of the wrong type keeps the default: "300" leaves 260 and "no" leaves visible true.
// Intervals are cut to whole milliseconds and clamped to the range of uint64_t: -5 gives 0, 1e30
// gives the maximum and 1500.9 gives 1500.
TEST(Config, DefaultsAndTypeRules) {
  MinimapConfig c = minimap_config_from(settings(R"({})"), {});
  EXPECT_EQ(c, MinimapConfig{});
  c = minimap_config_from(settings(R"({"minimap":{"size_px":"300","margin_px":8,"visible":"no","require_game":false},
                                        "poll":{"game_rect_ms":-5,"topmost_ms":1e30}})"),
                          {});
  EXPECT_DOUBLE_EQ(c.size_px, 260);
  EXPECT_DOUBLE_EQ(c.margin_px, 8);
  EXPECT_TRUE(c.visible);
  EXPECT_FALSE(c.require_game);
  EXPECT_EQ(c.game_rect_ms, 0u);
  EXPECT_EQ(c.topmost_ms, std::numeric_limits<uint64_t>::max());
  c = minimap_config_from(settings(R"({"poll":{"game_rect_ms":1500.9}})"), {});
  EXPECT_EQ(c.game_rect_ms, 1500u);
}

TEST(Config, CornerIsExactOrTopLeft) {
  const std::vector<std::pair<const char*, Corner>> cases{
      {R"("top-right")", Corner::TopRight},   {R"("bottom-left")", Corner::BottomLeft},
      {R"("bottom-right")", Corner::BottomRight}, {R"("Bottom-Right")", Corner::TopLeft},
      {R"("bottom_right")", Corner::TopLeft}, {"3", Corner::TopLeft},
      {R"("top-left")", Corner::TopLeft}};
  for (const auto& [value, want] : cases) {
    // The value is inserted as raw JSON and brings its own quotes, which lets the case 3 be a
    // number.
    auto s = settings((std::string(R"({"minimap":{"corner":)") + value + "}}").c_str());
    EXPECT_EQ(minimap_config_from(s, {}).corner, want) << value;
  }
}

TEST(Config, ClickThroughNeedsClickToExpandOffAndNotExpanded) {
  struct Case {
    const char* minimap;
    bool expanded;
    bool want;
  };
  // click_through defaults to true but is held back by click_to_expand, which defaults to true as
  // well. In the last row 0 is not a boolean, so that default stands and the window keeps taking
  // clicks.
  const std::vector<Case> cases{
      {R"({})", false, false},  // click_to_expand defaults to true
      {R"({"click_to_expand":false})", false, true},
      {R"({"click_to_expand":false,"click_through":false})", false, false},
      {R"({"click_to_expand":false})", true, false},
      {R"({"click_to_expand":0})", false, false},
  };
  for (const Case& c : cases) {
    auto s = settings((std::string(R"({"minimap":)") + c.minimap + "}").c_str());
    PanelInputs in;
    in.expanded = c.expanded;
    MinimapConfig cfg = minimap_config_from(s, in);
    EXPECT_EQ(cfg.click_through, c.want) << c.minimap << " expanded=" << c.expanded;
    EXPECT_EQ(cfg.expanded, c.expanded);
  }
}

TEST(Config, PanelHeights) {
  struct Case {
    const char* name;
    const char* settings;
    bool on_server;
    bool stamina;
    uint32_t quests;
    double panel, quests_h;
  };
  // A panel is 92 high, or 108 with stamina; quests take 40 for one and 54 for two, and nothing
  // when there are none. The platform panel is on by default but needs on_server, while the
  // vornpilot one needs enabled to be exactly true. The two heights are independent: with the
  // panel off, one quest still gives 0 and 40.
  const std::vector<Case> cases{
      {"nothing on", R"({})", false, true, 3, 0, 0},
      {"platform panel", R"({})", true, false, 0, 92, 0},
      {"platform panel with stamina", R"({})", true, true, 0, 108, 0},
      {"platform off by dino_enabled", R"({"kestrova":{"dino_enabled":false,"show_quests_panel":true}})", true, true, 2, 0, 0},
      {"platform quests", R"({"kestrova":{"show_quests_panel":true}})", true, false, 2, 92, 54},
      {"quests without quests", R"({"kestrova":{"show_quests_panel":true}})", true, false, 0, 92, 0},
      {"quests need the boolean true", R"({"kestrova":{"show_quests_panel":"yes"}})", true, false, 2, 92, 0},
      {"vornpilot panel", R"({"vornpilot":{"enabled":true}})", false, false, 0, 92, 0},
      {"vornpilot enabled must be true", R"({"vornpilot":{"enabled":1}})", false, false, 0, 0, 0},
      {"vornpilot panel off, quests on", R"({"vornpilot":{"enabled":true,"show_overlay_panel":false,"show_quests_panel":true}})",
       false, false, 1, 0, 40},
      {"not-false accepts a text", R"({"vornpilot":{"enabled":true,"show_overlay_panel":"off"}})", false, false, 0, 92, 0},
  };
  for (const Case& c : cases) {
    PanelInputs in{c.on_server, false, c.stamina, c.quests};
    MinimapConfig cfg = minimap_config_from(settings(c.settings), in);
    EXPECT_DOUBLE_EQ(cfg.panel_height, c.panel) << c.name;
    EXPECT_DOUBLE_EQ(cfg.quests_height, c.quests_h) << c.name;
  }
}

}  // namespace
}  // namespace vo::minimap
