#include "src/mapdata/points_zones.h"

#include <gtest/gtest.h>

#include "tests/mapdata/mapdata_support.h"

namespace vo::mapdata {
namespace {
using test::compact;

// Each value to the last digit of its shortest round-trip text, as the document holds it.
TEST(SvgToWorld, ConversionsToTheLastDigit) {
  struct Case {
    double sx, sy;
    const char* x;
    const char* y;
  };
  const Case cases[] = {
      {500, 501.5, "-49000.0", "51000.0"},
      {0, 0, "-607000.0", "-505000.0"},
      {1000, 1003, "509000.0", "607000.0"},
      {10, 10, "-595873.3798604187", "-493880.0"},
      {30, 10, "-595873.3798604187", "-471640.0"},
      {100, 100, "-495733.79860418744", "-393800.0"},
      {250, 250, "-328834.49651046854", "-227000.0"},
      {600, 400, "-161935.19441674976", "162199.99999999994"},
      {0.1, 0.2, "-606777.4675972083", "-504888.8"},
      {333.3, 666.6, "134700.49850448652", "-134370.40000000002"},
      {-1, 1004, "510112.66201395827", "-506112.0"},
      {999.999, 1002.999, "508998.88733798615", "606998.888"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sx << "," << c.sy);
    WorldPoint w = svg_to_world(c.sx, c.sy);
    EXPECT_EQ(json::format_double(w.x), c.x);
    EXPECT_EQ(json::format_double(w.y), c.y);
  }
}

TEST(SvgToWorld, RadiiInMetresToTheLastDigit) {
  const std::pair<double, const char*> cases[] = {
      {10, "111.20000000000002"}, {5, "55.60000000000001"}, {20, "222.40000000000003"}, {0.1, "1.112"},
      {1, "11.12"},               {1000, "11120.0"},        {-3, "-33.36"},             {0, "0.0"},
  };
  for (auto [r, metres] : cases) EXPECT_EQ(json::format_double(svg_radius_to_metres(r)), metres) << r;
}

TEST(ParseSvgPoints, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"0,0 1000,1003", "[[-607000.0,-505000.0],[509000.0,607000.0]]"},
      {"12", "[]"},
      {"1,2,3", "[]"},
      {"", "[]"},
      {"   ", "[]"},
      {"500,501.5", "[[-49000.0,51000.0]]"},
      {"  0,0\t\n1000,1003  ", "[[-607000.0,-505000.0],[509000.0,607000.0]]"},
      // Unicode white space separates tokens too (NO-BREAK SPACE, IDEOGRAPHIC SPACE).
      {"0,0\xc2\xa0" "1000,1003\xe3\x80\x80" "500,501.5",
       "[[-607000.0,-505000.0],[509000.0,607000.0],[-49000.0,51000.0]]"},
      {"a,1 0,0", "[[-607000.0,-505000.0]]"},
      {"0, 0", "[]"},
      {"+0,.0 5.,-0", "[[-607000.0,-505000.0],[-607000.0,-499440.0]]"},
      {"nan,5", "[[-601436.6899302093,null]]"},
      {"1e3,1003E0", "[[509000.0,607000.0]]"},
      {"\xd9\xa1,2", "[]"},
  };
  for (auto [text, pairs] : cases) {
    SCOPED_TRACE(text);
    json::Value v = json::Value::array();
    for (auto [x, y] : parse_svg_points(text)) v.push_back(json::Value::array({x, y}));
    EXPECT_EQ(json::write(v), pairs);
  }
}

TEST(CollectUePoints, RecordsOfTheTwoKeys) {
  const std::pair<const char*, const char*> cases[] = {
      // text, then the saltrock and mudwallow lists
      {R"({ key: "saltrock", ueX: 100, ueY: 200 })", R"([{"label":"","x":200.0,"y":100.0}] [])"},
      {R"({ key: "mudwallow", ueX: -1.5, ueY: 2 })", R"([] [{"label":"","x":2.0,"y":-1.5}])"},
      {R"({ key: "water", ueX: 1, ueY: 2 })", "[] []"},
      {R"({ key: "saltrock", ueX: 1.2.3, ueY: 2 }{ key: "saltrock", ueX: 3, ueY: 4 })",
       R"([{"label":"","x":4.0,"y":3.0}] [])"},
      {R"({key:"saltrock"
ueX:5.
ueY:.5})", R"([{"label":"","x":0.5,"y":5.0}] [])"},
      // Order of the parts matters: ueY before ueX is no record.
      {R"({ key: "saltrock", ueY: 1, ueX: 2 })", "[] []"},
      // A record that does not close before the next one opens is skipped.
      {R"({ key: "saltrock", ueX: 1, ueY: 2 { key: "mudwallow", ueX: 3, ueY: 4 })",
       R"([] [{"label":"","x":4.0,"y":3.0}])"},
      // The first usable key decides; later ones are text.
      {R"({ key: "Bad", key: "saltrock", ueX: 1, key: "mudwallow", ueY: 2 })", R"([{"label":"","x":2.0,"y":1.0}] [])"},
      // A digit of another script, admitted by \d, does not read.
      {"{ key: \"saltrock\", ueX: 1, ueY: \xd9\xa3 }", "[] []"},
      {R"({ key: "saltrock", ueX: nan, ueY: 2 })", "[] []"},
      {"", "[] []"},
  };
  for (auto [text, expected] : cases) {
    SCOPED_TRACE(text);
    UePoints p = collect_ue_points(text);
    EXPECT_EQ(compact(p.saltrock) + " " + compact(p.mudwallow), expected);
  }
}

std::string blocks_text(const std::map<std::string, Items>& blocks) {
  std::string out;
  for (auto& [name, items] : blocks) out += name + "=" + compact(items) + ";";
  return out;
}

TEST(CollectZoneBlocks, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"  sanctuary: {\n"
       "    { type: \"circle\", cx: 500, cy: 501.5, r: 10, label: \"A\" },\n"
       "    { type: \"polygon\", points: \"0,0 1000,1003\", label: \"P\" },\n"
       "    { type: \"circle\", cx: 0, cy: 0, r: 1, label: \"\" },\n"
       "  },\n",
       R"(sanctuary=[{"label":"A","radius_m":111.20000000000002,"shape":"circle","x":-49000.0,"y":51000.0},)"
       R"({"label":"","radius_m":11.12,"shape":"circle","x":-607000.0,"y":-505000.0},)"
       R"({"label":"P","points":[[-607000.0,-505000.0],[509000.0,607000.0]],"shape":"polygon"}];)"},
      // A lone point as radius skips that circle only.
      {"  patrol: {\n { type: \"circle\", cx: 1, cy: 1, r: ., label: \"x\" },\n"
       " { type: \"circle\", cx: 0, cy: 0, r: 1, label: \"y\" },\n  },\n",
       R"(patrol=[{"label":"y","radius_m":11.12,"shape":"circle","x":-607000.0,"y":-505000.0}];)"},
      // Polygons with no usable token give nothing; one token is enough.
      {"  patrol: {\n { type: \"polygon\", points: \"12\", label: \"a\" }\n"
       " { type: \"polygon\", points: \"1,2,3\", label: \"b\" }\n"
       " { type: \"polygon\", points: \"0,0\", label: \"c\" }\n  },\n",
       R"(patrol=[{"label":"c","points":[[-607000.0,-505000.0]],"shape":"polygon"}];)"},
      // The second block of a name replaces the first.
      {"  sanctuary: {\n{ type: \"circle\", cx: 0, cy: 0, r: 1, label: \"first\" }\n  },\n"
       "  sanctuary: {\n{ type: \"circle\", cx: 0, cy: 0, r: 2, label: \"second\" }\n  },\n",
       R"(sanctuary=[{"label":"second","radius_m":22.24,"shape":"circle","x":-607000.0,"y":-505000.0}];)"},
      // Empty block, other names, a block that never closes, four-space indentation.
      {"  migration: {\n  },\n  water: {\n{ type: \"circle\", cx: 0, cy: 0, r: 1, label: \"w\" }\n  },\n",
       "migration=[];"},
      {"  patrol: {\n{ type: \"circle\", cx: 0, cy: 0, r: 1, label: \"w\" }\n", ""},
      {"    patrol: {\n{ type: \"circle\", cx: 0, cy: 0, r: 1, label: \"w\" }\n    },\n", ""},
      // The block ends at the first line that starts with two spaces and "},".
      {"  patrol: {\n    inner: {\n    },\n  },\n{ type: \"circle\", cx: 0, cy: 0, r: 1, label: \"after\" }\n",
       "patrol=[];"},
      // A non-finite coordinate is kept and written as null.
      {"  patrol: {\n{ type: \"polygon\", points: \"nan,5 1,1\", label: \"n\" }\n  },\n",
       R"(patrol=[{"label":"n","points":[[-601436.6899302093,null],[-605887.3379860419,-503888.0]],"shape":"polygon"}];)"},
  };
  for (auto [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(blocks_text(collect_zone_blocks(text)), expected);
  }
}

}  // namespace
}  // namespace vo::mapdata
