// The pages and the host must agree on every command and event name: a name the pages call
// that the host does not answer (or the other way round) is a typo on one side. The pages'
// sources are scanned for the string literals passed to invoke, listen, on and emit, in
// whatever files under ui/src they stand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "core/regex.h"
#include "src/app/event_names.h"
#include "src/program/modules.h"

namespace vo::program {
namespace {

namespace fs = std::filesystem;

struct FrontendNames {
  std::set<std::string> commands;
  std::set<std::string> events;
  std::map<std::string, std::string> where;  // name -> first file that uses it
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Test files and test helpers may use made-up names on purpose.
bool scanned(const fs::path& p, const fs::path& root) {
  const std::string name = p.filename().string();
  if (name.ends_with(".test.ts") || name.ends_with(".spec.ts")) return false;
  if (!name.ends_with(".ts") && !name.ends_with(".svelte")) return false;
  const std::string rel = fs::relative(p, root).generic_string();
  return !rel.starts_with("test/");
}

FrontendNames scan(const fs::path& root) {
  // A call, its type arguments if any (no parentheses or quotes inside them), then the name.
  const core::Regex invoke_call(R"re(\binvoke\s*(?:<[^()"'`]*>)?\s*\(\s*["'`]([^"'`]+)["'`])re");
  const core::Regex event_call(R"re(\b(?:listen|on|once|emit)\s*(?:<[^()"'`]*>)?\s*\(\s*["'`]([a-z_-]+://[^"'`]+)["'`])re");
  FrontendNames out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || !scanned(entry.path(), root)) continue;
    const std::string text = read_all(entry.path());
    const std::string file = fs::relative(entry.path(), root).generic_string();
    for (auto [regex, target] : {std::pair{&invoke_call, &out.commands}, std::pair{&event_call, &out.events}}) {
      core::RegexMatch m(*regex);
      for (size_t at = 0; at <= text.size() && regex->find(text, at, m); at = m.end(0)) {
        std::string name(m.text(text, 1));
        target->insert(name);
        out.where.emplace(name, file);
      }
    }
  }
  return out;
}

fs::path ui_sources() {
  const char* source = std::getenv("VO_SOURCE_DIR");
  return fs::path(source ? source : ".") / "ui" / "src";
}

TEST(FrontendNames, EveryCommandAndEventOfThePagesIsTheHosts) {
  const fs::path root = ui_sources();
  if (!fs::is_directory(root)) GTEST_SKIP() << "no frontend sources at " << root;
  const FrontendNames ui = scan(root);
  // The scan itself works: the pages call most commands and listen to many events.
  ASSERT_GE(ui.commands.size(), 60u);
  ASSERT_GE(ui.events.size(), 15u);

  std::vector<commands::Module> modules = program_modules(core_module());
  const auto table = command_table(modules);
  ASSERT_TRUE(table) << table.error();
  for (const std::string& name : ui.commands) {
    if (name.starts_with("plugin:")) continue;  // the shell's own commands
    EXPECT_NE(table->find(name), nullptr) << "the page calls \"" << name << "\" (" << ui.where.at(name)
                                          << "), which the host does not know";
  }
  for (const commands::CommandEntry& e : table->entries()) {
    EXPECT_TRUE(ui.commands.count(std::string(e.name)))
        << "the host answers \"" << e.name << "\", which no page calls";
  }
  const std::set<std::string_view> host_events(events::kAll.begin(), events::kAll.end());
  for (const std::string& name : ui.events) {
    EXPECT_TRUE(host_events.count(name)) << "the page uses the event \"" << name << "\" (" << ui.where.at(name)
                                         << "), which the host does not name";
  }
}

TEST(FrontendNames, TheScanFindsEveryCallForm) {
  const fs::path dir = fs::temp_directory_path() / ("vo_names_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "lib" / "host");
  fs::create_directories(dir / "test");
  std::ofstream(dir / "lib" / "host" / "core.ts")
      << "export const a = () => invoke<Settings>(\"get_settings\");\n"
         "export const b = (x: number) => invoke<Array<number> | null>( 'maproom_px_to_world', { x });\n"
         "export const c = on<PositionPayload>(\"position://update\");\n"
         "const d = listen(\"auth://changed\", h); map.on(\"click\", f); emit(\"minimap://ready\", {});\n";
  std::ofstream(dir / "Page.svelte") << "<script lang=\"ts\">\n  invoke(\"clear_trail\");\n</script>\n";
  std::ofstream(dir / "lib" / "host" / "core.test.ts") << "invoke(\"made_up_in_a_test\");\n";
  std::ofstream(dir / "test" / "helpers.ts") << "invoke(\"made_up_in_a_helper\");\n";
  const FrontendNames got = scan(dir);
  EXPECT_EQ(got.commands, (std::set<std::string>{"get_settings", "maproom_px_to_world", "clear_trail"}));
  EXPECT_EQ(got.events, (std::set<std::string>{"position://update", "auth://changed", "minimap://ready"}));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vo::program
