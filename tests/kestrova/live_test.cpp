/*
 * Follows a live record from the platform's answer to what the overlay shows. Some tests call the
 * panel builder on a hand-made record; others push records through apply_live_dino and look at the
 * position, the panel update and the cache it leaves behind. The fetch tests run the same path
 * against a fake platform, with refresh_live joining the stored token, the request and the
 * applying. Order matters when records are applied: the one cached before can supply maxima that
 * the next one lacks.
 */
#include "src/kestrova/live.h"

#include <gtest/gtest.h>

#include <cmath>

#include "src/app/settings_view.h"
#include "src/kestrova/token_store.h"
#include "tests/kestrova/kestrova_support.h"
#include "tests/support/log_recorder.h"

namespace vo::kestrova {
namespace {

using testing::World;

constexpr const char* kTarget = "vaelmor_overlay_lib::auth::kestrova_platform";

// Recorders for what applying reaches.
struct Applied {
  DinoCache cache;
  // Read through the callback each time it is asked, so a test may change it even after calling
  // sinks().
  bool use_map_position = true;
  std::vector<std::array<double, 3>> positions;
  std::vector<dino::DinoUpdate> updates;
  // The callbacks capture this object and the sinks point at its cache, so it must outlive them
  // and stay in place while they are in use.
  LiveSinks sinks() {
    LiveSinks s;
    s.base_url = "https://kestrova.gg";
    s.use_map_position = [this] { return use_map_position; };
    s.apply_position = [this](double x, double y, double z) { positions.push_back({x, y, z}); };
    s.emit_update = [this](dino::DinoUpdate u) { updates.push_back(std::move(u)); };
    // A fixed time keeps the updates independent of the real clock.
    s.now_ms = [] { return uint64_t{1234}; };
    s.cache = &cache;
    return s;
  }
};

LiveDinoPayload in_game() {
  LiveDinoPayload p;
  p.online = p.in_game = p.has_live_dino = true;
  return p;
}

LiveDinoPayload with_dino(LiveDinosaur d) {
  LiveDinoPayload p = in_game();
  p.dinosaur = std::move(d);
  return p;
}

TEST(ApplyLiveDino, MaximaAreInheritedOnlyForTheSameCharacter) {
  // The before record is applied first and fills the cache; the after record is then applied on
  // top of it.
  struct Case {
    const char* name;
    LiveDinosaur before, after;
    bool inherited;
  };
  // Carries the maxima that a later record may inherit. The after records below have health 0.5
  // but no maximum, so their health can be shown only if the 1200 is carried over.
  LiveDinosaur base{.class_path = "/A", .growth = 0.50, .max_health = 1200, .max_thirst = 80};
  // The new record starts with growth 0.505, which is 0.005 from the base and so within the 0.01
  // limit. The callback then changes just what its row is about.
  auto changed = [&](auto f) {
    LiveDinosaur d{.class_path = "/A", .growth = 0.505, .health = 0.5};
    f(d);
    return d;
  };
  // With the same class path, a growth step of 0.02 stops the inheritance but a missing growth
  // does not. A different class path still inherits when both records name the same species. With
  // neither a class path nor a species in common, there is nothing to match on.
  const Case cases[] = {
      {"same class path, growth within 0.01", base, changed([](auto&) {}), true},
      {"same class path, growth 0.50 then 0.52", base, changed([](auto& d) { d.growth = 0.52; }), false},
      {"growth missing in the new record", base, changed([](auto& d) { d.growth.reset(); }), true},
      {"other class path, same species", LiveDinosaur{.species = "Rex", .class_path = "/A", .growth = 0.5, .max_health = 1200},
       changed([](auto& d) {
         d.class_path = "/B";
         d.species = "Rex";
       }),
       true},
      {"other class path, no species", base, changed([](auto& d) { d.class_path = "/B"; }), false},
      {"no class path nor species", LiveDinosaur{.growth = 0.5, .max_health = 1200}, changed([](auto& d) { d.class_path.reset(); }),
       false},
  };
  for (const auto& c : cases) {
    Applied a;
    apply_live_dino(a.sinks(), with_dino(c.before));
    apply_live_dino(a.sinks(), with_dino(c.after));
    auto cached = cached_live(a.cache);
    ASSERT_TRUE(cached && cached->dinosaur) << c.name;
    // One update per apply, so index 1 below is the update for the after record.
    ASSERT_EQ(a.updates.size(), 2u);
    const auto& health = a.updates[1].player->health;
    if (c.inherited) {
      EXPECT_EQ(cached->dinosaur->max_health, 1200) << c.name;
      // Compared with the before record instead of a fixed 80, because the same-species row has no
      // max_thirst and must stay without one.
      EXPECT_EQ(cached->dinosaur->max_thirst, c.before.max_thirst) << c.name;
      ASSERT_TRUE(health) << c.name;
      // Health arrives as a fraction, so the shown value is 0.5 times the inherited 1200, which is
      // 600.
      EXPECT_EQ(health->current, 0.5 * 1200) << c.name;
    } else {
      EXPECT_FALSE(cached->dinosaur->max_health) << c.name;
      EXPECT_FALSE(health) << c.name;
    }
  }
}

TEST(ApplyLiveDino, PositionHandOff) {
  struct Case {
    const char* name;
    bool setting;
    bool in_game;
    std::optional<double> lat, lon, alt;
    std::optional<LiveLocation> location;
    std::vector<std::array<double, 3>> fed;
  };
  // Lat and long are used only as a pair and win over location. Failing that, location is fed with
  // its axes swapped, so x 10, y 20, z 5 becomes 20, 10, 5. A missing height becomes 0 on both
  // routes.
  const Case cases[] = {
      {"lat and long, no alt", true, true, 1000, 2000, std::nullopt, std::nullopt, {{1000, 2000, 0}}},
      {"lat and long with alt", true, true, 1, 2, 3, LiveLocation{9, 9, 9}, {{1, 2, 3}}},
      {"lat without long: location swapped", true, true, 1000, std::nullopt, std::nullopt, LiveLocation{10, 20, 5},
       {{20, 10, 5}}},
      {"location without z", true, true, std::nullopt, std::nullopt, std::nullopt, LiveLocation{10, 20, std::nullopt},
       {{20, 10, 0}}},
      {"nothing to feed", true, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
      {"setting off", false, true, 1, 2, 3, std::nullopt, {}},
      {"not in game", true, false, 1, 2, 3, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    Applied a;
    a.use_map_position = c.setting;
    LiveDinoPayload p = in_game();
    p.in_game = c.in_game;
    p.lat = c.lat;
    p.long_ = c.lon;
    p.alt = c.alt;
    // Rows without a location get no dinosaur at all, so they also show that lat and long are
    // enough by themselves.
    if (c.location) p.dinosaur = LiveDinosaur{.location = c.location};
    apply_live_dino(a.sinks(), p);
    EXPECT_EQ(a.positions, c.fed) << c.name;
    EXPECT_EQ(a.updates.size(), 1u) << c.name;  // the panel is published either way
  }
}

TEST(BuildDinoPanel, GrowthStatsSexAndSpecies) {
  struct Case {
    double growth;
    double pct;
    const char* text;
  };
  // Growth is a fraction turned into a whole percentage: 0.574 gives 57, and 0.005 is half a
  // percent and rounds up to 1. Results are held between 0 and 100, so 1.2 gives 100 and -0.3
  // gives 0.
  for (const Case& c : {Case{0.574, 57, "57%"}, Case{1.2, 100, "100%"}, Case{-0.3, 0, "0%"}, Case{0.25, 25, "25%"},
                        Case{0.005, 1, "1%"}, Case{-0.0, 0, "0%"}}) {
    auto u = build_dino_panel_from_live(with_dino({.growth = c.growth}), "https://kestrova.gg", 1);
    ASSERT_TRUE(u.player);
    ASSERT_TRUE(u.player->growth_pct);
    EXPECT_EQ(u.player->growth_pct, c.pct) << c.growth;
    // Negative zero compares equal to zero, so the check above would let it through. The sign bit
    // has to be looked at separately.
    EXPECT_FALSE(std::signbit(*u.player->growth_pct)) << c.growth;
    EXPECT_EQ(u.player->growth, c.text) << c.growth;
  }

  struct Sex {
    const char* gender;
    std::optional<bool> female;
  };
  // Letter case is ignored but nothing is trimmed, so "female " with a trailing space counts as
  // not female. An empty text also gives false; only a missing gender leaves the sex unknown.
  for (const Sex& s : {Sex{"female", true}, Sex{"FEMALE", true}, Sex{"Female", true}, Sex{"female ", false},
                       Sex{"male", false}, Sex{"", false}}) {
    auto u = build_dino_panel_from_live(with_dino({.gender = s.gender}), "https://kestrova.gg", 1);
    EXPECT_EQ(u.player->female, s.female) << s.gender;
  }
  EXPECT_FALSE(build_dino_panel_from_live(with_dino({}), "https://kestrova.gg", 1).player->female);

  struct Stat {
    std::optional<double> fraction, max;
    bool shown;
  };
  // A stat is shown when both numbers are present, the maximum is finite and above zero, and the
  // fraction lies between 0 and 1. A slight overshoot such as 1.00005 is tolerated, while 1.01 is
  // not.
  for (const Stat& s : {Stat{1.00005, 100, true}, Stat{1.01, 100, false}, Stat{0.5, 0, false}, Stat{-0.1, 100, false},
                        Stat{0.5, std::nullopt, false}, Stat{std::nullopt, 100, false},
                        Stat{0.5, std::numeric_limits<double>::infinity(), false}}) {
    auto u = build_dino_panel_from_live(with_dino({.health = s.fraction, .max_health = s.max}), "https://kestrova.gg", 1);
    // The -9 merely marks an absent number in the failure message.
    EXPECT_EQ(u.player->health.has_value(), s.shown) << s.fraction.value_or(-9) << " of " << s.max.value_or(-9);
  }

  auto u = build_dino_panel_from_live(
      with_dino({.species = "Tyrannosaurus", .stamina = 0.5, .nutrients = LiveNutrients{1, 2, 3}, .max_stamina = 400}),
      "https://kestrova.gg:8443", 99);
  // The domain keeps the scheme and the port, while the server shown to the player is the bare
  // host.
  EXPECT_EQ(u.domain, "https://kestrova.gg:8443");
  EXPECT_EQ(u.fetched_at_ms, 99u);
  EXPECT_EQ(u.player->dino_name, "Tyrannosaurus");
  EXPECT_EQ(u.player->server, "kestrova.gg");
  // The fraction 0.5 of a maximum of 400 becomes a current value of 200.
  EXPECT_EQ(u.player->stamina, dino::dino_stat(200, 400));
  EXPECT_EQ(u.player->nutrition, (dino::PanelNutrition{1, 2, 3}));
  // The record above sets no weight, bite force or speed, so these three must come from what is
  // known about the species.
  EXPECT_EQ(u.player->weight_kg, 12274);
  EXPECT_EQ(u.player->bite_force, 700);
  EXPECT_EQ(u.player->sprint_kmh, 29.0);
  // Without prime data the list is empty. Once there is any, even of the wrong shape, the list has
  // ten entries, as the next test shows.
  EXPECT_TRUE(u.player->prime_quests.empty());
  EXPECT_EQ(u.player->online, true);
  // Nutrition is shown as a whole or not at all; one missing value of the three removes it.
  EXPECT_FALSE(build_dino_panel_from_live(with_dino({.nutrients = LiveNutrients{1, 2, std::nullopt}}), "", 1).player->nutrition);
  // Without a species the full class path serves as the name, with nothing cut from it.
  EXPECT_EQ(build_dino_panel_from_live(with_dino({.class_path = "/G/BP_Troodon_C"}), "", 1).player->dino_name,
            "/G/BP_Troodon_C");
}

TEST(BuildDinoPanel, TenPrimeQuests) {
  struct Case {
    const char* prime_data;
    std::vector<bool> completed;
  };
  // Condition numbers start at 1 and the list at 0, so cond1 lands at index 0 and cond10 at index
  // 9. A condition counts as completed only when it is the boolean true: the number 1 and the text
  // "true" do not count, and cond11 lies beyond the ten.
  std::vector<bool> none(10, false);
  std::vector<bool> first_and_tenth = none;
  first_and_tenth[0] = first_and_tenth[9] = true;
  const Case cases[] = {
      {R"({"cond1":true,"cond2":1,"cond3":"true","cond10":true,"cond11":true})", first_and_tenth},
      {"[true,true]", none},
      {"7", none},
  };
  for (const auto& c : cases) {
    auto u = build_dino_panel_from_live(with_dino({.prime_data = json::Value::parse(c.prime_data)}), "", 1);
    ASSERT_EQ(u.player->prime_quests.size(), 10u) << c.prime_data;
    for (size_t i = 0; i < 10; ++i) {
      EXPECT_EQ(u.player->prime_quests[i].text, "Prime condition " + std::to_string(i + 1));
      EXPECT_FALSE(u.player->prime_quests[i].text_vi);
      EXPECT_EQ(u.player->prime_quests[i].completed, c.completed[i]) << c.prime_data << " " << i;
    }
  }
}

TEST(BuildDinoPanel, EnvelopeErrorAndLiveMap) {
  LiveDinoPayload p = in_game();
  p.has_live_dino = false;
  p.message = "at spawn";
  auto u = build_dino_panel_from_live(p, "https://kestrova.gg", 1);
  // With no live character to show, the platform's message takes the place of an error.
  EXPECT_EQ(u.error, "at spawn");
  EXPECT_FALSE(u.player);
  EXPECT_EQ(u.live_map_available, false);
  p.error = "rcon down";
  // A real error wins over the message, which is still set from above.
  EXPECT_EQ(build_dino_panel_from_live(p, "", 1).error, "rcon down");
  // Starting over clears the error and the message, so the next checks depend just on what is set
  // here.
  p = in_game();
  p.message = "ignored while there is a dino";
  p.lat = 1;
  p.long_ = 2;
  u = build_dino_panel_from_live(p, "", 1);
  EXPECT_FALSE(u.error);
  // The live map needs both coordinates and the player in game. Clearing in_game below is enough
  // to turn it off while the coordinates stay.
  EXPECT_EQ(u.live_map_available, true);
  p.in_game = false;
  EXPECT_EQ(build_dino_panel_from_live(p, "", 1).live_map_available, false);
}

TEST(ApplyLiveDino, PublishesBeforeCaching) {
  Applied a;
  LiveSinks s = a.sinks();
  // Starts out filled, so the check below fails if the callback never runs. Only a read of the
  // still empty cache can clear it.
  std::optional<LiveDinoPayload> cached_at_emit = LiveDinoPayload{};
  s.emit_update = [&](dino::DinoUpdate) { cached_at_emit = cached_live(a.cache); };
  apply_live_dino(s, in_game());
  EXPECT_FALSE(cached_at_emit);  // a state read in between still sees the previous record
  EXPECT_TRUE(cached_live(a.cache));
}

class LiveFetchTest : public ::testing::Test {
 protected:
  World w;
  test::LogRecorder logs;
  // An ASSERT in a helper leaves just the helper, not the test that called it; the failure is
  // still recorded.
  void sign_in(const std::string& token = "fixture-token-abc") {
    ASSERT_TRUE(save_platform_token(w.session->tokens, token));
  }
};

TEST_F(LiveFetchTest, FetchFullAndFast) {
  // The call with the connection returns a function that takes the token. This lets refresh_live
  // load the token itself and work with either kind of fetch.
  auto full = fetch_live_dino_full(w.session->http)("fixture-token-abc");
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->dinosaur->max_health, 9000);
  auto fast = fetch_live_dino_fast(w.session->http)("fixture-token-abc");
  ASSERT_TRUE(fast) << fast.error();
  // The fast answer leaves out the maxima, which is why applying one has to borrow them from the
  // cached record.
  EXPECT_FALSE(fast->dinosaur->max_health);
  auto sent = w.platform.requests_to("/api/me/live-dino");
  // Requests are found by path without the query, so both fetches are counted here and the targets
  // below tell them apart.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].target, "/api/me/live-dino");
  EXPECT_EQ(sent[1].target, "/api/me/live-dino?fast=1");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer fixture-token-abc");
  EXPECT_EQ(sent[0].header("X-Overlay-Version"), "0.2.40");
}

TEST_F(LiveFetchTest, FailureTexts) {
  struct Case {
    test::Reply reply;
    std::string error;
  };
  // A refused request puts the status and the body in the error. A body that is not JSON and one
  // that merely lacks required flags give the same parse text, so a caller cannot tell those two
  // apart.
  const Case cases[] = {
      {test::Reply::json(R"({"error":"no"})", 401), R"(live-dino HTTP 401 Unauthorized: {"error":"no"})"},
      {test::Reply::text(599, "odd"), "live-dino HTTP 599 <unknown status code>: odd"},
      {test::Reply::json(R"({"online":true})"), "live-dino parse: error decoding response body"},
      {test::Reply::json("not json"), "live-dino parse: error decoding response body"},
  };
  for (const auto& c : cases) {
    w.platform.script("GET", "/api/me/live-dino", c.reply);
    auto got = fetch_live_dino(w.session->http, "fixture-token-abc", kLiveDinoPath);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
  w.make_unreachable();
  auto down = fetch_live_dino(w.session->http, "t", kLiveDinoPath);
  ASSERT_FALSE(down);
  // Only the start is compared, because the address holds a port picked at run time.
  EXPECT_TRUE(down.error().starts_with("error sending request")) << down.error();
}

TEST_F(LiveFetchTest, RefreshLiveAppliesAndReturnsTheRecordAsFetched) {
  Applied a;
  // Runs before sign_in, while no token is stored.
  EXPECT_FALSE(refresh_live(*w.session, a.sinks(), fetch_live_dino_full(w.session->http)));
  EXPECT_EQ(w.platform.count("/api/me/live-dino"), 0u);  // no token: no request, no log
  EXPECT_TRUE(logs.warnings().empty());

  sign_in();
  auto full = refresh_live(*w.session, a.sinks(), fetch_live_dino_full(w.session->http));
  ASSERT_TRUE(full);
  // The full fetch must come first, since it puts into the cache the 9000 that this fast answer
  // lacks.
  auto fast = refresh_live(*w.session, a.sinks(), fetch_live_dino_fast(w.session->http));
  ASSERT_TRUE(fast);
  EXPECT_FALSE(fast->dinosaur->max_health);                  // the caller gets the answer unmerged
  EXPECT_EQ(cached_live(a.cache)->dinosaur->max_health, 9000);  // the cache holds it merged
  ASSERT_EQ(a.updates.size(), 2u);
  EXPECT_TRUE(a.updates[1].player->health);
  EXPECT_EQ(a.positions.size(), 2u);

  // A refused poll leaves everything as it was and emits nothing; the token file stays.
  w.platform.script("GET", "/api/me/live-dino", test::Reply::json("{}", 401));
  EXPECT_FALSE(refresh_live(*w.session, a.sinks(), fetch_live_dino_full(w.session->http)));
  EXPECT_EQ(a.updates.size(), 2u);
  EXPECT_EQ(cached_live(a.cache)->dinosaur->max_health, 9000);
  EXPECT_TRUE(load_platform_token(w.session->tokens));
  auto warned = logs.messages(log::Level::Warn, kTarget);
  // Exactly one warning also shows that the two successful refreshes above logged none.
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0], "kestrova live-dino: live-dino HTTP 401 Unauthorized: {}");
}

TEST(LiveSettings, UseMapPosition) {
  // The setting is on unless it holds the boolean false. A missing key and the text "false" both
  // leave it on.
  auto use_map_position = [](const std::optional<json::Value>& value) {
    json::Value doc = json::Value::object();
    if (value) doc["kestrova"]["use_map_position"] = *value;
    return app::SettingsView(doc).kestrova_use_map_position();
  };
  EXPECT_TRUE(use_map_position(std::nullopt));
  EXPECT_TRUE(use_map_position(json::Value("false")));
  EXPECT_TRUE(use_map_position(json::Value(true)));
  EXPECT_FALSE(use_map_position(json::Value(false)));
}

}  // namespace
}  // namespace vo::kestrova
