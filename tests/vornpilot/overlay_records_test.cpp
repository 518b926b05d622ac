/*
 * Checks how parsed JSON becomes the character and map records, with no network involved. The
 * readers take a JSON value and return either a filled record or a text naming the first wrong
 * value. Missing members take defaults and unknown ones are ignored, while a member of the wrong
 * kind fails the whole record. Since just one error is reported, the order in which keys are
 * visited is part of the result, and the failure tables pin it down.
 */
#include "src/vornpilot/overlay_records.h"

#include <gtest/gtest.h>

namespace vo::vornpilot {
namespace {

// value() throws on text that does not parse, so a typo in a test's JSON cannot pass for a
// reader's error.
json::Value parse(const char* text) { return json::parse(text).value(); }

TEST(OverlayRecords, AnyObjectReadsWithItsDefaults) {
  auto me = read_overlay_me(parse("{}"));
  ASSERT_TRUE(me);
  EXPECT_EQ(*me, OverlayMe{});
  // A key differing only in case is not listed; an error object of another text reads as defaults.
  EXPECT_EQ(*read_overlay_me(parse(R"({"HasData":true,"error":"Unauthorized","x":{"y":[1]}})")), OverlayMe{});
  auto map = read_overlay_map(parse("{}"));
  ASSERT_TRUE(map);
  EXPECT_EQ(*map, OverlayMap{});
}

// An integer is accepted where a floating-point number is wanted, so growth 1 reads as 1.0. For an
// optional member null means absent, as with `online` and the position's y. An empty object is
// different: `nutrition` is then present, holding its defaults.
TEST(OverlayRecords, MembersReadByKindAndPresence) {
  auto me = read_overlay_me(parse(R"({"hasData":true,"steamId":"7656","growth":1,"online":null,
    "nutrition":{},"prime":{"quests":[{"done":true}]},"position":{"x":1.5,"y":null}})"));
  ASSERT_TRUE(me) << me.error();
  EXPECT_TRUE(me->has_data);
  EXPECT_EQ(me->steam_id, "7656");
  EXPECT_EQ(me->growth, 1.0);
  EXPECT_FALSE(me->online);
  EXPECT_EQ(me->nutrition, OverlayNutrition{});
  ASSERT_TRUE(me->prime);
  EXPECT_FALSE(me->prime->eligible);
  // The quest without a name reads with an empty one, and its record is kept.
  EXPECT_EQ(me->prime->quests, (std::vector<OverlayQuest>{{"", true}}));
  EXPECT_EQ(me->position->x, 1.5);
  EXPECT_FALSE(me->position->y);

  auto map = read_overlay_map(parse(R"({"liveMapEnabled":null,"calibration":{"a":{"u":0.5}},
    "pois":[{"id":"p","points":[{"x":1}]}],"categories":[{"name":"c"}]})"));
  ASSERT_TRUE(map) << map.error();
  EXPECT_FALSE(map->live_map_enabled);
  ASSERT_TRUE(map->calibration);
  // The coordinates left out of anchor `a` are 0, and the missing anchor `b` is a default one, so
  // a partly given calibration still reads.
  EXPECT_EQ(map->calibration->a, (OverlayCalPoint{0.5, 0, 0, 0}));
  EXPECT_EQ(map->calibration->b, OverlayCalPoint{});
  ASSERT_EQ(map->pois.size(), 1u);
  EXPECT_EQ(map->pois[0].points, (std::vector<OverlayPoint>{{1, 0}}));
  EXPECT_EQ(map->categories[0].name, "c");
}

TEST(OverlayRecords, TheLaterOfARepeatedKeyStands) {
  auto me = read_overlay_me(parse(R"({"species":"a","species":"b"})"));
  ASSERT_TRUE(me);
  EXPECT_EQ(me->species, "b");
}

// A JSON text and the exact message its reading must give.
struct Failing {
  const char* body;
  const char* message;
};

class OverlayMeFailures : public ::testing::TestWithParam<Failing> {};

// Keys are visited in byte order, whatever their order in the text, and reading stops at the first
// wrong value. For {"growth":true,"female":2.5} the message is therefore about `female`.
TEST_P(OverlayMeFailures, NameTheFirstWrongValueInKeyByteOrder) {
  auto me = read_overlay_me(parse(GetParam().body));
  ASSERT_FALSE(me) << GetParam().body;
  EXPECT_EQ(me.error(), GetParam().message);
}

// Null fails for `hasData`, though optional members accept it. In the quests [{},3] the empty
// object reads with defaults and the error names the 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverlayMeFailures,
    ::testing::Values(
        Failing{R"({"hasData":null})", "invalid type: null, expected a boolean"},
        Failing{R"({"hasData":1})", "invalid type: integer `1`, expected a boolean"},
        Failing{R"({"steamId":76561198000000000})", "invalid type: integer `76561198000000000`, expected a string"},
        Failing{R"({"growth":"1"})", "invalid type: string \"1\", expected f64"},
        // Table order would name `online` (row 4) first; byte order names `growth`.
        Failing{R"({"online":"x","growth":"y"})", "invalid type: string \"y\", expected f64"},
        Failing{R"({"thirst":"t","health":"h"})", "invalid type: string \"h\", expected f64"},
        Failing{R"({"nutrition":{"carb":null}})", "invalid type: null, expected f64"},
        Failing{R"({"prime":{"quests":null}})", "invalid type: null, expected a sequence"},
        Failing{R"({"prime":{"quests":[{},3]}})", "invalid type: integer `3`, expected struct OverlayQuest"},
        Failing{R"({"position":[1,2]})", "invalid type: sequence, expected struct OverlayPosition"},
        // A nested record is read whole at its own key's turn: `nutrition` before `online`.
        Failing{R"({"online":"x","nutrition":{"protein":true}})", "invalid type: boolean `true`, expected f64"},
        Failing{"null", "invalid type: null, expected struct OverlayMe"},
        Failing{"true", "invalid type: boolean `true`, expected struct OverlayMe"},
        Failing{R"({"growth":true,"female":2.5})", "invalid type: floating point `2.5`, expected a boolean"}));

// The map follows the same rules: `allowed` sorts before `pois`, so its string is reported and the
// bad poi is not reached. A null anchor is an error, although a missing one takes defaults.
TEST(OverlayRecords, MapFailures) {
  struct Case {
    const char* body;
    const char* message;
  };
  for (auto c : {Case{R"({"calibration":{"a":null}})", "invalid type: null, expected struct OverlayCalPoint"},
                 Case{R"({"pois":[{"size":"big"}]})", "invalid type: string \"big\", expected f64"},
                 Case{R"({"categories":{}})", "invalid type: map, expected a sequence"},
                 Case{R"({"allowed":"yes","pois":[1]})", "invalid type: string \"yes\", expected a boolean"}}) {
    auto map = read_overlay_map(parse(c.body));
    ASSERT_FALSE(map) << c.body;
    EXPECT_EQ(map.error(), c.message) << c.body;
  }
}

}  // namespace
}  // namespace vo::vornpilot
