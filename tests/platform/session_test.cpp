/*
 * Checks the table of openers through which the program reaches its platform services, first the
 * real one and then the fake. The fake session is built once and its openers are called
 * afterwards. The test changes the FakePlatform behind it, partly after a handle has been opened,
 * and expects the change to show through, so handles must share the fake's state and not copy it.
 */
#include "src/platform/session.h"

#include <gtest/gtest.h>

#include "core/hotkey_spec.h"
#include "src/platform/fake/fake_session.h"

namespace vo::platform {
namespace {

TEST(PlatformSession, TheProgramsSessionOffersEveryFacility) {
  const PlatformSession& s = session_platform();
  // Compares addresses: both calls must return the same object.
  EXPECT_EQ(&s, &session_platform());  // built once
  EXPECT_EQ(s.env, &system_environment());
  EXPECT_NE(s.desktop, nullptr);
  EXPECT_TRUE(s.open_processes && s.open_windows && s.open_clipboard && s.open_hotkeys && s.open_key_state &&
              s.open_data_protection);
  auto table = s.open_processes();
  ASSERT_TRUE(table);
  EXPECT_GT(table->own_pid(), 0u);
}

TEST(PlatformSession, TheFakeSessionHandsOutTheSharedFakes) {
  FakePlatform fake;
  fake.env.set("LOCALAPPDATA", "/tmp/x");
  PlatformSession s = fake.session();
  EXPECT_EQ(s.env->get("LOCALAPPDATA"), "/tmp/x");

  fake.processes->add(42, {"game.exe"});
  auto table = s.open_processes();
  auto snapshot = table->snapshot();
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->size(), 1u);
  EXPECT_EQ((*snapshot)[0].pid, 42u);

  fake.windows->add(7, 42, {0, 0, 800, 600});
  auto windows = s.open_windows();
  ASSERT_TRUE(windows);
  EXPECT_TRUE((*windows)->is_visible(7));
  // Set after the session was made, so the opener has to read the flag at each call.
  fake.no_window_system = true;
  EXPECT_FALSE(s.open_windows());

  auto clip = s.open_clipboard();
  ASSERT_TRUE(clip);
  const uint32_t before = (*clip)->sequence_number();
  // Changes the clipboard behind the open handle; the sequence number is how a reader notices.
  fake.clipboard->set_text("Lat: 1");
  EXPECT_NE((*clip)->sequence_number(), before);
  EXPECT_EQ((*clip)->read_text().text, "Lat: 1");

  auto keys = s.open_key_state();
  ASSERT_TRUE(keys);
  EXPECT_FALSE((*keys)->is_down(0x77));
  fake.keys->held.push_back(0x77);
  EXPECT_TRUE((*keys)->is_down(0x77));

  auto registrar = s.open_hotkeys();
  ASSERT_TRUE(registrar);
  auto combo = *core::parse_hotkey_spec("Ctrl+Shift+M");
  EXPECT_TRUE(registrar->register_hotkey(1, combo.modifiers, combo.vk));
  // The registration made through the session must be visible in the fake itself.
  EXPECT_TRUE(fake.hotkeys.held(combo.modifiers, combo.vk));

  auto protection = s.open_data_protection();
  ASSERT_TRUE(protection);
  const std::vector<uint8_t> plain = {1, 2, 3};
  auto blob = protection->protect(plain);
  ASSERT_TRUE(blob);
  EXPECT_EQ(protection->unprotect(*blob).value(), plain);
}

}  // namespace
}  // namespace vo::platform
