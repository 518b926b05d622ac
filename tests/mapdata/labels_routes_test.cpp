#include "src/mapdata/labels_routes.h"

#include <gtest/gtest.h>

#include "core/name_key.h"
#include "tests/mapdata/mapdata_support.h"

namespace vo::mapdata {
namespace {
using test::compact;

TEST(CollectTextLabels, Table) {
  struct Case {
    const char* text;
    const char* kind;
    const char* items;
  };
  const Case cases[] = {
      {"text\tarea\tOld Quarry\n12.5,-3,\n", "area", R"([{"label":"Old Quarry","x":12500.0,"y":-3000.0}])"},
      {"text\tarea\tOld Quarry\n12.5,-3,\n", "water", "[]"},
      {"text\tland\t:hidden\n1,2,\n", "land", "[]"},
      {"text\tland\tBad\n1.2.3,2,\n", "land", "[]"},
      // Further tab fields, surrounding white space, a carriage return before the line feed.
      {"text\twater\t  Silver Lake \textra\tmore\r\n.5,5.,\r\n", "water",
       R"([{"label":"Silver Lake","x":500.0,"y":5000.0}])"},
      // The entry must stand at a line start, the kind exactly; file order is kept.
      {"xtext\twater\tA\n1,1,\ntext\twater\tB\n2,2,\ntext\tWater\tC\n3,3,\ntext\twater\tD\n4,4,\n", "water",
       R"([{"label":"B","x":2000.0,"y":2000.0},{"label":"D","x":4000.0,"y":4000.0}])"},
      // The position must be on the very next line and end with a comma.
      {"text\tarea\tA\n\n1,2,\ntext\tarea\tB\n1,2\n", "area", "[]"},
      {"text\tarea\tA\n-1,-2,9\n", "area", R"([{"label":"A","x":-1000.0,"y":-2000.0}])"},
      // A name of white space only trims to an empty label.
      {"text\tarea\t \n1,2,\n", "area", R"([{"label":"","x":1000.0,"y":2000.0}])"},
      // Non-finite positions drop the item; a digit of another script does not read.
      {"text\tarea\tA\n1e400,2,\n", "area", "[]"},
      {"text\tarea\tA\n\xd9\xa3,2,\n", "area", "[]"},
      {"text\tarea\tNaïve Ø\n0,0,\n", "area", R"([{"label":"Naïve Ø","x":0.0,"y":0.0}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(compact(collect_text_labels(c.text, c.kind)), c.items);
  }
}

std::string block(const std::string& lines) { return "dir\tMigration\n" + lines + "dirEnd\tMigration\n"; }

TEST(CollectMigrationEntries, Table) {
  const std::pair<std::string, const char*> cases[] = {
      // Four coordinate lines, the last repeating the first: a polygon of three pairs.
      {block("line\ta\tHerd\n1,1,\n2,2,\n3,1,\n1,1,\n"),
       R"([{"label":"Herd","points":[[1000.0,1000.0],[2000.0,2000.0],[3000.0,1000.0]],"shape":"polygon"}])"},
      {block("line\ta\tHerd\n1,1,\n2,2,\n1,1,\n"), "[]"},
      {block("path\ta\tOpen\n1,1,\n2,2,\n3,3,\n"),
       R"([{"label":"Open","points":[[1000.0,1000.0],[2000.0,2000.0],[3000.0,3000.0]],"shape":"polygon"}])"},
      {block("circle\ta\tPond\n4,5,12.5,\n9,9,9,\n"),
       R"([{"label":"Pond","radius_m":125.0,"shape":"circle","x":4000.0,"y":5000.0}])"},
      {block("circle\ta\tPond\n4,5,\n"), "[]"},
      {block("circle\ta\tPond\n4,5,-1,\n"), "[]"},
      {block("circle\ta\tPond\n4,5,x,\n"), "[]"},
      // Labels: before the last colon, trimmed; two fields give no label and the points are ignored.
      {block("path\ta\tDeer herd:north loop\n0,0,\n1,0,\n0,1,\n"),
       R"([{"label":"Deer herd","points":[[0.0,0.0],[1000.0,0.0],[0.0,1000.0]],"shape":"polygon"}])"},
      {block("path\ta\tA:B:C\textra\n0,0,\n1,0,\n0,1,\n"),
       R"([{"label":"A:B","points":[[0.0,0.0],[1000.0,0.0],[0.0,1000.0]],"shape":"polygon"}])"},
      {block("path\ta\n0,0,\n1,0,\n0,1,\n"), "[]"},
      {block("path\ta\t : x\n0,0,\n1,0,\n0,1,\n"), "[]"},
      // "dir..." closes the entry, not the block; comments, blank lines and stray points add nothing.
      {block("5,5,\n# c\npath\ta\tP\n0,0,\n\n# 9,9,\n   \n1,0,\n0,1,\ndir\tsub\n7,7,\npath\ta\tQ\n0,0,\n1,0,\n0,1,\n"),
       R"([{"label":"P","points":[[0.0,0.0],[1000.0,0.0],[0.0,1000.0]],"shape":"polygon"},)"
       R"({"label":"Q","points":[[0.0,0.0],[1000.0,0.0],[0.0,1000.0]],"shape":"polygon"}])"},
      // "di" alone is a coordinate line that does not read; "dirt" closes.
      {block("path\ta\tP\n0,0,\n1,0,\ndirt\n0,1,\n"), "[]"},
      // Unreadable coordinate lines are skipped; trimming and the number grammar apply.
      {block("path\ta\tP\n 0 , 0 ,\nx,1,\n1\n+1,.5e1\n0,1,\n"),
       R"([{"label":"P","points":[[0.0,0.0],[1000.0,5000.0],[0.0,1000.0]],"shape":"polygon"}])"},
      {block("path\ta\tP\ninf,0,\n0,0,\n1,0,\n0,1,\n"),
       R"([{"label":"P","points":[[0.0,0.0],[1000.0,0.0],[0.0,1000.0]],"shape":"polygon"}])"},
      // Nothing outside the block; everything after the end line is ignored, a second block too.
      {"path\ta\tOut\n0,0,\n1,0,\n0,1,\n" + block("") + block("path\ta\tLater\n0,0,\n1,0,\n0,1,\n"), "[]"},
      // Without an end line the last entry is finished at the end of the text.
      {"dir\tMigration\r\npath\ta\tP\r\n0,0,\r\n1,0,\r\n0,1,",
       R"([{"label":"P","points":[[0.0,0.0],[1000.0,0.0],[0.0,1000.0]],"shape":"polygon"}])"},
      // The begin and end lines must be exact.
      {"dir\tMigration \npath\ta\tP\n0,0,\n1,0,\n0,1,\n", "[]"},
      {"", "[]"},
  };
  for (auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(compact(collect_migration_entries(text)), expected);
  }
}

TEST(NormalizeNameKey, AppendsAsciiLettersLowerCasedAndDigits) {
  const std::pair<const char*, const char*> cases[] = {
      {"Tyrannosaurus Rex", "tyrannosaurusrex"}, {"T-Rex_2!", "trex2"}, {"ÀÉÎõü ßẞ", ""}, {"Ünter9", "nter9"},
      {"\xff\xfe" "Ab", "ab"},                    {"", ""},                {"ZZ top", "zztop"},
  };
  for (auto [text, key] : cases) {
    std::string out = "kept:";
    core::normalize_name_key(text, out);
    EXPECT_EQ(out, std::string("kept:") + key) << text;
  }
}

TEST(NormalizeLabelKey, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"Herd Route", "herdroute"}, {"herd routes", "herdroute"}, {"Lake MMZs", "lakemmz"}, {"Lake MMZ", "lake"},
      {"MMZ", ""},                 {"Bass", "bas"},             {"s", ""},               {"Route 66!", "route66"},
      {"Ñandú río", "andro"},      {"", ""},                    {"mmzs", "mmz"},          {"Amz", "amz"},
  };
  for (auto [label, key] : cases) {
    json::Value item = json::Value::object();
    item["label"] = label;
    EXPECT_EQ(normalize_label_key(item), key) << label;
  }
  EXPECT_EQ(normalize_label_key(json::Value::parse(R"({"label":5})")), "");
  EXPECT_EQ(normalize_label_key(json::Value()), "");
}

TEST(MergeMigrationZones, SiteRoutesFirstTextEntriesWhoseKeyIsNew) {
  auto items = [](std::initializer_list<const char*> labels) {
    Items out;
    for (const char* l : labels) out.push_back(point_item(l, 0, 0));
    return out;
  };
  auto labels = [](const Items& list) {
    std::vector<std::string> out;
    for (auto& i : list) out.push_back(i["label"]);
    return out;
  };
  using L = std::vector<std::string>;
  EXPECT_EQ(labels(merge_migration_zones(items({"Herd Route", "Lake MMZs"}), items({"herd routes", "New", "lake mmz"}))),
            (L{"Herd Route", "Lake MMZs", "New", "lake mmz"}));
  // Two text entries of one key are both kept.
  EXPECT_EQ(labels(merge_migration_zones({}, items({"Trail", "trails"}))), (L{"Trail", "trails"}));
  EXPECT_EQ(labels(merge_migration_zones(items({"A"}), {})), (L{"A"}));
}

TEST(CollectSightings, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({lat: 1.5, lng: -2, info: "Deer"})", R"([{"label":"Deer","x":-1500.0,"y":-2000.0}])"},
      {R"({lat: 1.5, lng: -2, info: "deer"})", "[]"},
      {R"({lat: 1, lng: 2, info: "Dragon"})", "[]"},
      {R"({ lat: 0 , lng: 0.125 , info: "Teno" })", R"([{"label":"Teno","x":-0.0,"y":125.0}])"},
      {R"({lat: 1, lng: 2, info: " Boar"})", "[]"},
      {R"({lat: 1.2.3, lng: 2, info: "Boar"})", "[]"},
      {R"({lat: 1, lng: 2, info: "Crab", extra: 1})", "[]"},
      {R"([{lat:1,lng:1,info:"Frog"},{lat:2,lng:2,info:"Goat"},{lat:3,lng:3,info:"Bunny"},)"
       R"({lat:4,lng:4,info:"Turtle"},{lat:5,lng:5,info:"Chicken"},{lat:6,lng:6,info:"Boar"},{lat:7,lng:7,info:"Crab"}])",
       R"([{"label":"Frog","x":-1000.0,"y":1000.0},{"label":"Goat","x":-2000.0,"y":2000.0},)"
       R"({"label":"Bunny","x":-3000.0,"y":3000.0},{"label":"Turtle","x":-4000.0,"y":4000.0},)"
       R"({"label":"Chicken","x":-5000.0,"y":5000.0},{"label":"Boar","x":-6000.0,"y":6000.0},)"
       R"({"label":"Crab","x":-7000.0,"y":7000.0}])"},
      {"{lat: 1, lng: 2, info: \"Deer\"}\xff", "[]"},  // not UTF-8: nothing is matched
  };
  for (auto [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(compact(collect_sightings(text)), expected);
  }
}

}  // namespace
}  // namespace vo::mapdata
