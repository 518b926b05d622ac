#include "src/mapdata/ai_zones.h"

#include <gtest/gtest.h>

#include "tests/mapdata/mapdata_support.h"

namespace vo::mapdata {
namespace {

TEST(ParseAiZones, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"var zones = [];", "[]"},
      {R"(var z = [{"configs":[{"name":"Deer"},{"name":"Boar"},{"name":"Deer"}],"location":{"x":10,"y":20},)"
       R"("points":[{"x":1,"y":2},{"x":3,"y":4}]}];)",
       R"([{"label":"Boar, Deer","points":[[2.0,1.0],[4.0,3.0]],"shape":"polygon","species":["Boar","Deer"],"x":20.0,"y":10.0}])"},
      {R"(z = [{"label":"Nest"}])", R"([{"label":"Nest","points":[],"shape":"point","species":[],"x":0.0,"y":0.0}])"},
      {R"(z = [{"label":"","configs":[{"name":""},{"name":5},{},7]}])",
       R"([{"label":"","points":[],"shape":"point","species":[],"x":0.0,"y":0.0}])"},
      {R"(z = [{"label":"L","points":[{"x":"1","y":2}]}])",
       R"([{"label":"L","points":[],"shape":"point","species":[],"x":0.0,"y":0.0}])"},
      {"z = [null, 5, \"s\", []]",
       R"([{"label":"","points":[],"shape":"point","species":[],"x":0.0,"y":0.0},)"
       R"({"label":"","points":[],"shape":"point","species":[],"x":0.0,"y":0.0},)"
       R"({"label":"","points":[],"shape":"point","species":[],"x":0.0,"y":0.0},)"
       R"({"label":"","points":[],"shape":"point","species":[],"x":0.0,"y":0.0}])"},
      // Byte order: upper case before lower case.
      {R"(z = [{"configs":[{"name":"ant"},{"name":"Zebra"}]}])",
       R"([{"label":"Zebra, ant","points":[],"shape":"point","species":["Zebra","ant"],"x":0.0,"y":0.0}])"},
      // A label is used only when no species was found; a label that is not text gives "".
      {R"(z = [{"label":"Ignored","configs":[{"name":"Teno"}]},{"label":5}])",
       R"([{"label":"Teno","points":[],"shape":"point","species":["Teno"],"x":0.0,"y":0.0},)"
       R"({"label":"","points":[],"shape":"point","species":[],"x":0.0,"y":0.0}])"},
      // Location parts read one by one; a location that is no object gives zeros.
      {R"(z = [{"location":{"x":1.5}},{"location":[1,2]},{"location":{"y":-2,"x":"a"}}])",
       R"([{"label":"","points":[],"shape":"point","species":[],"x":0.0,"y":1.5},)"
       R"({"label":"","points":[],"shape":"point","species":[],"x":0.0,"y":0.0},)"
       R"({"label":"","points":[],"shape":"point","species":[],"x":-2.0,"y":0.0}])"},
      // White space and every final ";" go; the first "=" starts the value.
      {" a = \n [] ;;; \n", "[]"},
      {"a = [] ;\t\xe3\x80\x80", "[]"},
      {"a = [{\"label\":\"x=y\"}]", R"([{"label":"x=y","points":[],"shape":"point","species":[],"x":0.0,"y":0.0}])"},
  };
  for (auto [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto items = parse_ai_zones(text);
    ASSERT_TRUE(items.has_value()) << items.error();
    EXPECT_EQ(test::compact(*items), expected);
  }
}

TEST(ParseAiZones, TextsThatHoldNoArrayFail) {
  EXPECT_EQ(parse_ai_zones("[1,2]").error(), "no '=' in ai zones file");
  EXPECT_EQ(parse_ai_zones("").error(), "no '=' in ai zones file");
  const char* broken[] = {
      "var z = [1, 2",            // truncated
      "var z = [];\n// done",      // a comment after the array
      "var z = []; ;",            // only the last ";" goes
      "var z = {\"a\": 1};",      // an object
      "var z = [] var y = [];",   // a second statement
      "var z = ",                 // nothing
      "var z = [\"\xff\"];",      // not UTF-8
  };
  for (const char* text : broken) {
    auto r = parse_ai_zones(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_FALSE(r.error().empty());
  }
}

}  // namespace
}  // namespace vo::mapdata
