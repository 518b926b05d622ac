/*
 * Checks that the hotkey commands answer "unavailable" until a client is provided, then pass their
 * work to its callbacks, and that texts which do not parse are answered without a probe.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/hotkey_spec.h"
#include "tests/commands/commands_support.h"

namespace vo::test {
namespace {

TEST(HotkeyCommandsTest, GoThroughTheirClient) {
  CommandWorld w;
  EXPECT_EQ(w.call("apply_hotkeys").text, "unavailable");
  int applies = 0;
  std::vector<core::HotkeyCombo> probes;
  auto& s = w.clients();
  s.hotkeys.apply_hotkeys = [&] { ++applies; };
  // Refuses just the M key, so Ctrl+Shift+M must come back false and F8 true. The recorded probes
  // show which combinations got this far.
  s.hotkeys.probe_hotkey = [&](const core::HotkeyCombo& c) {
    probes.push_back(c);
    return c.vk != 'M';
  };
  w.provide<hotkeys::HotkeyClient>(&TestClients::hotkeys);
  EXPECT_EQ(w.call("apply_hotkeys").text, "null");
  EXPECT_EQ(applies, 1);

  EXPECT_EQ(w.call("check_hotkey_available", R"({"spec":"Ctrl+"})").text, "false");
  EXPECT_EQ(w.call("check_hotkey_available", R"({"spec":"Shift"})").text, "false");
  EXPECT_TRUE(probes.empty());  // unparsable texts never reach the system
  EXPECT_EQ(w.call("check_hotkey_available", R"({"spec":"Ctrl+Shift+M"})").text, "false");
  EXPECT_EQ(w.call("check_hotkey_available", R"({"spec":"F8"})").text, "true");
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(probes[0], *core::parse_hotkey_spec("Ctrl+Shift+M"));
}

}  // namespace
}  // namespace vo::test
