/*
 * Checks how modules' command lists are merged into one table and how a command is found in it by
 * name. The first test merges small hand-made lists to show the sorting and the refusal of
 * duplicates, then does the same with the program's own modules. The others read one shared
 * program table, built on first use, and check its names, the kind of chosen commands and that
 * lookup accepts nothing but an exact name.
 */
#include "src/commands/table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "src/program/modules.h"

namespace vo::commands {
namespace {

// The table of every module of the program, none of them connected.
const CommandTable& program_table() {
  // Built once and kept for the whole run, so the entry pointers and spans handed out by the two
  // helpers below stay valid. The result is dereferenced directly, which relies on the modules
  // merging without a clash; the first test asserts that they do.
  static const CommandTable table = [] {
    std::vector<Module> modules = program::program_modules(program::core_module());
    return *program::command_table(modules);
  }();
  return table;
}
const CommandEntry* find_command(std::string_view name) { return program_table().find(name); }
std::span<const CommandEntry> command_table() { return program_table().entries(); }

// Fills the body slot of the hand-made entries. The tests compare names and kinds and do not run
// it.
Reply answer_one(Context&, const Args&) { return reply_null(); }

TEST(TableTest, MergesTheModulesInNameOrderAndRefusesADuplicateName) {
  // Listed out of name order on purpose, so that the sorted result proves the merge sorts.
  static constexpr CommandEntry kFirst[] = {{"zeta_command", Kind::Sync, false, answer_one},
                                            {"alpha_command", Kind::Async, false, answer_one}};
  static constexpr CommandEntry kSecond[] = {{"middle_command", Kind::Sync, true, answer_one}};
  static constexpr CommandEntry kClash[] = {{"alpha_command", Kind::Sync, false, answer_one}};
  std::vector<std::span<const CommandEntry>> parts = {kFirst, kSecond};
  auto merged = CommandTable::build(parts);
  ASSERT_TRUE(merged) << merged.error();
  std::vector<std::string_view> names;
  for (const CommandEntry& e : merged->entries()) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"alpha_command", "middle_command", "zeta_command"}));
  EXPECT_EQ(merged->find("middle_command")->kind, Kind::Sync);
  // "beta_command" would sort between two entries and "zeta_command_" after the last one, so a
  // lookup has to compare the name it lands on and not just its position.
  EXPECT_EQ(merged->find("beta_command"), nullptr);
  EXPECT_EQ(merged->find("zeta_command_"), nullptr);

  // The clashing entry has another kind than the first alpha_command and is still refused: the
  // name alone decides.
  parts.push_back(kClash);
  auto refused = CommandTable::build(parts);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "duplicate command alpha_command");
  // The program's own modules do not clash, whatever their order.
  std::vector<Module> modules = program::program_modules(program::core_module());
  std::reverse(modules.begin(), modules.end());
  EXPECT_TRUE(program::command_table(modules));
  // Adding the core module again doubles all its names, so only the start of the message is
  // checked and not which name it reports.
  modules.push_back(program::core_module());
  auto twice = program::command_table(modules);
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().starts_with("duplicate command ")) << twice.error();
}

// Which commands there are is proven against the pages' wrappers by the name-parity test.
TEST(TableTest, EachCommandIsFoundOnceUnderItsName) {
  std::set<std::string_view> names;
  for (const CommandEntry& e : command_table()) {
    EXPECT_TRUE(names.insert(e.name).second) << "duplicate " << e.name;
    // The length bounds hold for the whole table: 8 letters as in get_pois, 26 as in
    // maproom_set_profile_loaded, and none of exactly 9. A command outside them fails here.
    EXPECT_GE(e.name.size(), 8u) << e.name;
    EXPECT_LE(e.name.size(), 26u) << e.name;
    EXPECT_NE(e.name.size(), 9u) << e.name;
    // Compares addresses, so lookup must return the table's own entry and not an equal one
    // elsewhere.
    EXPECT_EQ(find_command(e.name), &e) << e.name;
    if (e.off_loop) {
      EXPECT_EQ(e.kind, Kind::Sync) << e.name;
    }
  }
  // An empty table would pass the loop without a single check.
  EXPECT_FALSE(names.empty());
}

TEST(TableTest, KindsOfNamedCommands) {
  const std::vector<std::pair<std::string_view, Kind>> cases = {
      {"get_settings", Kind::Sync},           {"overlay_update_status", Kind::Sync},
      {"kestrova_auth_state", Kind::Sync},    {"set_basemap_source", Kind::Async},
      {"overlay_install_update", Kind::Async}, {"friends_api", Kind::Async},
      {"vornpilot_garage_restore", Kind::Async}, {"maproom_set_profile_loaded", Kind::Sync},
      {"get_previous_trail", Kind::Async},    {"get_pois_render", Kind::Async},
  };
  for (auto& [name, kind] : cases) {
    const CommandEntry* e = find_command(name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->kind, kind) << name;
  }
  // The waiting synchronous bodies leave the event loop.
  for (std::string_view name : {"overlay_update_status", "apply_hotkeys", "kestrova_auth_state",
                                "kestrova_exchange_code", "kestrova_logout"})
    EXPECT_TRUE(find_command(name)->off_loop) << name;
}

TEST(TableTest, OnlyWholeExactNamesMatch) {
  EXPECT_EQ(find_command("get_pois")->name, "get_pois");
  EXPECT_EQ(find_command("get_pois_render")->name, "get_pois_render");
  // Near misses: other case, a space at either end, one letter less or more, two 9-letter names,
  // the empty name and one of 29 letters.
  for (std::string_view name : {"Get_settings", "get_settings ", " get_settings", "GET_SETTINGS", "get_setting",
                                "get_settingss", "get_pois_", "abcdefghi", "", "a_name_longer_than_26_chars_x"})
    EXPECT_EQ(find_command(name), nullptr) << name;
}

}  // namespace
}  // namespace vo::commands
