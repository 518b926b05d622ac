/*
 * Feeds short hand-written pages to the companion page parser and the map parser and checks what
 * comes back. The page parser takes HTML text and, if given, a species lookup, and fills a panel
 * in which missing or unreadable fields stay absent instead of failing the page. The map parser
 * reads the same kind of text for the marker's position, heading, view box and percentages. The
 * one error expected from both is kPageTooLarge.
 */
#include "src/vornpilot/player_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace vo::vornpilot {
namespace {

std::string labelled(const std::string& label, const std::string& value) {
  return "<div><span>" + label + "</span><span class=\"font-medium\">" + value + "</span></div>";
}

TEST(PlayerPage, ReadsTheFieldsOfAPlayerPage) {
  // Online and Offline both stand on the page, and online is expected. The first Prime progress
  // heading wins, though it is an h3 and the ignored one an h2.
  std::string page = "<html><body><h1> Triceratops </h1><span>Online</span><span>Offline</span>" +
                     labelled("Growth", "45%%") + labelled("Health", "1,250 / 2,000") + labelled("Hunger", "80") +
                     labelled("Thirst", "a / b") +
                     R"(<section><h3>Prime progress</h3><ul><li>Drink</li>
                        <li><svg class="lucide lucide-check"></svg> Eat </li><li><svg class="lucide-x"></svg>Run</li></ul></section>
                        <section><h2>Prime progress</h2><ul><li>ignored</li></ul></section></body></html>)";
  std::vector<std::string> looked_up;
  // Records the names asked for, to show one call with the trimmed heading. The figures are
  // weight, bite force and sprint speed, in that order.
  auto lookup = [&](std::string_view name) -> std::optional<SpeciesFigures> {
    looked_up.emplace_back(name);
    return SpeciesFigures{8000, 9000, 25};
  };
  dino::DinoPanel p = parse_companion_player_page(page, lookup).value();
  EXPECT_EQ(p.dino_name, "Triceratops");
  EXPECT_EQ(p.online, true);
  EXPECT_EQ(p.growth, "45%%");
  EXPECT_EQ(p.growth_pct, 45);
  ASSERT_TRUE(p.health);
  // A stat keeps its text and reads a number on each side of the slash, commas dropped: 1250 and
  // 2000. Without a slash the second is absent; if neither side reads, the text alone remains.
  EXPECT_EQ(*p.health, (dino::DinoStat{"1,250 / 2,000", 1250, 2000}));
  EXPECT_EQ(*p.hunger, (dino::DinoStat{"80", 80, std::nullopt}));
  EXPECT_EQ(*p.thirst, (dino::DinoStat{"a / b", std::nullopt, std::nullopt}));
  EXPECT_EQ(p.prime_quests, (std::vector<dino::PanelQuest>{{"Drink", std::nullopt, false}, {"Eat", std::nullopt, true}, {"Run", std::nullopt, false}}));
  EXPECT_EQ(looked_up, (std::vector<std::string>{"Triceratops"}));
  EXPECT_EQ(p.weight_kg, 8000);
  EXPECT_EQ(p.sprint_kmh, 25);
}

TEST(PlayerPage, MarkupPastTheNestingBoundIsNotRead) {
  // The label and its value lie two levels below the outer elements.
  struct Case {
    size_t outer;
    bool growth;
  };
  // With N as the bound, N - 2 open divs put the labelled div at level N - 1 and its spans at N,
  // still read; one more div puts the spans at N + 1 and growth is lost. The h1 stands before the
  // divs, so the name survives.
  for (const Case& c : {Case{kMaxPageNesting - 2, true}, Case{kMaxPageNesting - 1, false}}) {
    std::string page = "<h1>Rex</h1>";
    for (size_t i = 0; i < c.outer; ++i) page += "<div>";
    page += labelled("Growth", "45%");
    dino::DinoPanel p = parse_companion_player_page(page).value();
    EXPECT_EQ(p.dino_name, "Rex") << c.outer;
    EXPECT_EQ(p.growth.has_value(), c.growth) << c.outer;
  }
}

TEST(PlayerPage, APageTooLargeToReadIsTheFailure) {
  std::string page = "<h1>Rex</h1><p>";
  // The classes differ because an HTML parser reopens at most three identical formatting elements.
  // With 200 distinct ones left open, the 20,000 later paragraphs ask for 4,000,000 elements.
  for (int i = 0; i < 200; ++i) page += "<b class=c" + std::to_string(i) + ">";
  page += "</p>";
  for (int i = 0; i < 20000; ++i) page += "<p>x</p>";
  EXPECT_EQ(parse_companion_player_page(page).error(), kPageTooLarge);
  EXPECT_EQ(parse_companion_map_svg(page).error(), kPageTooLarge);
  // A disabled map is known without a parse.
  EXPECT_TRUE(parse_companion_map_svg("map is disabled" + page).value().map_disabled);
}

TEST(PlayerPage, AnEmptyPageLeavesEverythingAbsent) {
  bool called = false;
  // A heading of spaces is no name, and without a name there is nothing to look up, so the lookup
  // must stay uncalled.
  dino::DinoPanel p = parse_companion_player_page("<h1>  </h1><span>Health</span>", [&](std::string_view) {
                        called = true;
                        return std::optional<SpeciesFigures>{};
                      }).value();
  EXPECT_FALSE(p.dino_name);
  EXPECT_FALSE(p.online);
  EXPECT_FALSE(p.health);
  EXPECT_TRUE(p.prime_quests.empty());
  EXPECT_FALSE(called);
}

TEST(PlayerPage, GrowthPercentReading) {
  struct Case {
    std::string text;
    std::optional<double> pct;
  };
  // The percent sign has to follow the number directly, so "45 %" gives none while "45%%" gives
  // 45. A comma is not dropped here as it is in a stat.
  for (const Case& c : std::vector<Case>{{"45 %", std::nullopt}, {"45%%", 45}, {" 12.5% ", 12.5}, {"1,5%", std::nullopt}}) {
    dino::DinoPanel p = parse_companion_player_page(labelled("Growth", c.text)).value();
    EXPECT_EQ(p.growth, std::string(c.text.begin() + (c.text[0] == ' '), c.text.end() - (c.text.back() == ' ')))
        << c.text;
    EXPECT_EQ(p.growth_pct, c.pct) << c.text;
  }
}

TEST(PlayerPage, CompletedQuestIsASubstringTestOnTheClassAttribute) {
  struct Case {
    std::string item;
    bool completed;
  };
  // Only the item's first svg decides: a circle before a check leaves the quest open. The class is
  // not matched as a whole name, so lucide-checkbox counts as done.
  for (const Case& c : std::vector<Case>{{R"(<svg class="lucide-checkbox"></svg>q)", true},
                                         {R"(<svg class="lucide lucide-check"></svg>q)", true},
                                         {R"(<svg class="lucide-circle"></svg><svg class="lucide-check"></svg>q)", false},
                                         {R"(<svg></svg>q)", false},
                                         {R"(q)", false}}) {
    dino::DinoPanel p = parse_companion_player_page("<div><h2>Prime progress</h2><ol><li>" + c.item + "</li></ol></div>").value();
    ASSERT_EQ(p.prime_quests.size(), 1u) << c.item;
    EXPECT_EQ(p.prime_quests[0].completed, c.completed) << c.item;
  }
}

TEST(PlayerPage, NumberReading) {
  struct Case {
    std::string text;
    std::optional<double> value;
  };
  // The whole trimmed text has to be a number; a unit, a hex prefix or an exponent without digits
  // gives none. Too large a number reads as infinity and too small a one as 0, both present
  // values.
  for (const Case& c : std::vector<Case>{{"12", 12}, {"-1.5e2", -150}, {"+.5", 0.5}, {"5.", 5}, {" 7 ", 7},
                                         {"1,250", 1250}, {"1e", std::nullopt}, {".", std::nullopt},
                                         {"12 kg", std::nullopt}, {"0x10", std::nullopt}, {"", std::nullopt},
                                         {"1e999", INFINITY}, {"1e-999", 0}}) {
    EXPECT_EQ(parse_page_number(c.text), c.value) << c.text;
  }
  EXPECT_TRUE(std::isinf(*parse_page_number("-Infinity")));
  // NaN is unequal even to itself, so it cannot stand in the table above. The form with brackets,
  // which strtod accepts, is refused.
  EXPECT_TRUE(std::isnan(*parse_page_number("NaN")));
  EXPECT_FALSE(parse_page_number("nan(1)"));
}

TEST(PlayerPage, SignedInMarks) {
  EXPECT_TRUE(page_is_logged_in("x personaName y"));
  EXPECT_TRUE(page_is_logged_in(R"(<a href="/api/player/logout">)"));
  EXPECT_FALSE(page_is_logged_in("PersonaName /api/player/Logout"));
}

struct MapCase {
  std::string name;
  std::string page;
  std::optional<double> x, y, heading;
  std::optional<std::array<double, 4>> view_box;
  std::optional<double> pct_x, pct_y;
};

TEST(MapPage, MarkerTable) {
  const std::string you = "<text>You</text>";
  // The marker is a text You within an svg, and the polygon beside it supplies translate and
  // rotate. The view box is looked for from the text's grandparent upward. Percentages are the
  // position over the view box's size: 120.5 of 400 is 30.125, 80 of 200 is 40. They come as a
  // pair: a zero width, or an x of 1.2.3 that does not read, drops both although y is known.
  std::vector<MapCase> cases = {
      {"marker in a group of the view",
       R"h(<svg viewBox="0 0 400 200"><g><polygon transform="translate(120.5, 80) rotate(-35)"/>)h" + you + "</g></svg>",
       120.5, 80, -35, std::array<double, 4>{0, 0, 400, 200}, 30.125, 40},
      {"the walk starts at the parent's parent, past a nested svg",
       R"h(<svg viewBox="0 0 1000 500"><svg viewBox="0 0 10 10"><polygon transform="translate(250,125)"/>)h" + you +
           "</svg></svg>",
       250, 125, std::nullopt, std::array<double, 4>{0, 0, 1000, 500}, 25, 25},
      {"a marker whose parent is the only svg has no view box",
       R"h(<svg viewBox="0 0 1000 500"><polygon transform="translate(250 125)"/>)h" + you + "</svg>", 250, 125,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"commas do not separate a view box",
       R"h(<svg viewBox="0,0,400,200"><g><polygon transform="translate(120.5 80)"/>)h" + you + "</g></svg>", 120.5, 80,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"a view box of three numbers is none",
       R"h(<svg viewBox="0 0 400"><g><polygon transform="translate(1 2)"/>)h" + you + "</g></svg>", 1, 2,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"a zero width gives no percentages",
       R"h(<svg viewBox="0 0 0 200"><g><polygon transform="translate(1 2)"/>)h" + you + "</g></svg>", 1, 2,
       std::nullopt, std::array<double, 4>{0, 0, 0, 200}, std::nullopt, std::nullopt},
      {"a number the pattern allows but that does not read",
       R"h(<svg viewBox="0 0 4 2"><g><polygon transform="translate(1.2.3, 2) rotate(5)"/>)h" + you + "</g></svg>",
       std::nullopt, 2, 5, std::array<double, 4>{0, 0, 4, 2}, std::nullopt, std::nullopt},
      {"a text You outside any svg is no marker",
       R"h(<div><polygon transform="translate(1 2)"/><text>You</text></div>)h", std::nullopt, std::nullopt,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"the first svg text saying You wins, in document order",
       R"h(<svg viewBox="0 0 10 10"><g><polygon transform="translate(1 1)"/><text>Me</text></g>)h"
       R"h(<g><polygon transform="translate(5 5)"/>)h" + you + R"h(</g><g><polygon transform="translate(9 9)"/>)h" + you +
           "</g></svg>",
       5, 5, std::nullopt, std::array<double, 4>{0, 0, 10, 10}, 50, 50},
  };
  for (const MapCase& c : cases) {
    dino::PanelMap m = parse_companion_map_svg(c.page).value();
    EXPECT_FALSE(m.map_disabled) << c.name;
    EXPECT_EQ(m.x, c.x) << c.name;
    EXPECT_EQ(m.y, c.y) << c.name;
    EXPECT_EQ(m.heading_deg, c.heading) << c.name;
    EXPECT_EQ(m.view_box, c.view_box) << c.name;
    EXPECT_EQ(m.pct_x, c.pct_x) << c.name;
    EXPECT_EQ(m.pct_y, c.pct_y) << c.name;
  }
}

TEST(MapPage, DisabledMapInAnyCase) {
  dino::PanelMap m = parse_companion_map_svg(
      R"h(<p>The Map Is Disabled</p><svg viewBox="0 0 4 2"><g><polygon transform="translate(1 1)"/><text>You</text></g></svg>)h")
                         .value();
  // The notice outranks the drawing: the page also holds a readable marker and view box, yet
  // neither is reported.
  EXPECT_TRUE(m.map_disabled);
  EXPECT_FALSE(m.x);
  EXPECT_FALSE(m.view_box);
}

TEST(MapPage, ViewBoxSplitsAtUnicodeWhiteSpace) {
  // The escape takes exactly four hex digits, so the 0 after 00a0 is the second number, behind a
  // no-break space.
  EXPECT_EQ(parse_view_box("0\u00a00\t400\n200"), (std::vector<double>{0, 0, 400, 200}));
  // A piece that is no number is skipped, so the result may have any length; the map parser is
  // what rejects three numbers.
  EXPECT_EQ(parse_view_box("  1 x 2  "), (std::vector<double>{1, 2}));
}

}  // namespace
}  // namespace vo::vornpilot
