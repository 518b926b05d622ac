/*
 * Checks that the three minimap commands answer "unavailable" until a MinimapClient is provided,
 * and then pass the client's result back as JSON text.
 */
#include <gtest/gtest.h>

#include "tests/commands/commands_support.h"

namespace vo::test {
namespace {

TEST(MinimapCommandsTest, GoThroughTheirClient) {
  CommandWorld w;
  for (const char* name : {"toggle_map_view", "toggle_minimap_expand", "minimap_is_expanded"})
    EXPECT_EQ(w.call(name).text, "unavailable") << name;
  bool expanded = false;
  int views = 0;
  auto& s = w.clients();
  s.minimap.toggle_map_view = [&] { ++views; };
  s.minimap.toggle_minimap_expand = [&] { return expanded = !expanded; };
  s.minimap.minimap_is_expanded = [&] { return expanded; };
  w.provide<minimap::MinimapClient>(&TestClients::minimap);
  // The client function returns nothing, which the caller sees as null; the counter at the end
  // shows that the call got through.
  EXPECT_EQ(w.call("toggle_map_view").text, "null");
  EXPECT_EQ(w.call("toggle_minimap_expand").text, "true");
  EXPECT_EQ(w.call("minimap_is_expanded").text, "true");
  EXPECT_EQ(views, 1);
}

}  // namespace
}  // namespace vo::test
