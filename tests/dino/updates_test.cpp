/*
 * Follows a dino update through the store and out to the shell, using a fake shell that records
 * what is emitted. Emitting keeps the update in the store, refreshes the layout values taken from
 * its panel and sends the event. Resending and forgetting work on that stored copy. The layout
 * values can outlive the update they came from, which these tests check closely.
 */
#include "src/dino/updates.h"

#include <gtest/gtest.h>

#include "tests/support/fake_shell.h"

namespace vo::dino {
namespace {

// Builds an update whose panel has the given number of blank quests, and a stamina stat only on
// request.
DinoUpdate with_panel(size_t quests, bool stamina) {
  DinoUpdate u;
  u.domain = "d";
  u.player = DinoPanel{};
  u.player->prime_quests.resize(quests);
  if (stamina) u.player->stamina = dino_stat(1, 2);
  return u;
}

// Reads the layout from the store on every call, so each check sees the current values.
struct Linked {
  DinoUpdates store;
  bool stamina() const { return panel_layout(store).has_stamina; }
  uint32_t quests() const { return panel_layout(store).prime_quest_count; }
};

TEST(DinoUpdates, EmitStoresPublishesAndSends) {
  test::FakeShell shell;
  Linked l;
  emit_dino_update(shell, with_panel(10, true), l.store);
  EXPECT_TRUE(l.stamina());
  EXPECT_EQ(l.quests(), 10u);
  ASSERT_TRUE(last_dino_update(l.store));
  EXPECT_EQ(*last_dino_update(l.store), with_panel(10, true));
  auto sent = shell.emitted();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, "dino://update");
  EXPECT_EQ(sent[0].payload_json, write_dino_update(with_panel(10, true)));

  // Without a panel the layout values stay; with a panel of no quests the count drops to 0.
  DinoUpdate failed;
  // An update that carries only an error still replaces the stored one.
  failed.error = "x";
  emit_dino_update(shell, failed, l.store);
  EXPECT_TRUE(l.stamina());
  EXPECT_EQ(l.quests(), 10u);
  EXPECT_EQ(last_dino_update(l.store), failed);
  emit_dino_update(shell, with_panel(0, false), l.store);
  EXPECT_FALSE(l.stamina());
  EXPECT_EQ(l.quests(), 0u);
}

TEST(DinoUpdates, ResendOnlyWhenStoredAndForgetResetsTheCount) {
  test::FakeShell shell;
  Linked l;
  resend_last_dino_update(shell, l.store);
  EXPECT_TRUE(shell.emitted().empty());
  emit_dino_update(shell, with_panel(3, true), l.store);
  // Drops the first emission so that the count below covers the resend alone.
  shell.clear_emitted();
  resend_last_dino_update(shell, l.store);
  ASSERT_EQ(shell.emitted().size(), 1u);
  EXPECT_EQ(shell.emitted()[0].payload_json, write_dino_update(with_panel(3, true)));
  EXPECT_EQ(l.quests(), 3u);

  // Forgetting removes the update and zeroes the quest count, but the stamina flag survives.
  forget_last_dino_update(l.store);
  EXPECT_FALSE(last_dino_update(l.store));
  EXPECT_EQ(l.quests(), 0u);
  EXPECT_TRUE(l.stamina());  // kept
  shell.clear_emitted();
  resend_last_dino_update(shell, l.store);
  EXPECT_TRUE(shell.emitted().empty());
}

// Storing does not depend on delivery, so a later resend still has the update to work with.
TEST(DinoUpdates, ARefusedEmissionKeepsTheUpdate) {
  test::FakeShell shell;
  shell.set_fail_emit(true);
  DinoUpdates store;
  emit_dino_update(shell, with_panel(1, true), store);
  EXPECT_EQ(last_dino_update(store), with_panel(1, true));
}

}  // namespace
}  // namespace vo::dino
