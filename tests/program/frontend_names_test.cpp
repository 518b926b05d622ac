// The pages and the host must agree on every command and event name: a name the pages call
// that the host does not answer (or the other way round) is a typo on one side. The pages'
// sources are scanned for the string literals passed to invoke, listen, on and emit, in
// whatever files under ui/src they stand. Both sides spell an event name once: the host
// through the constants of event_names.h, the pages through the event modules of lib/host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/regex.h"
#include "src/app/event_names.h"
#include "src/program/modules.h"

namespace vo::program {
namespace {

namespace fs = std::filesystem;

// The two sets hold each name once, while events_outside_host keeps every use, so each offending
// place is reported.
struct FrontendNames {
  std::set<std::string> commands;
  std::set<std::string> events;
  // Shared by commands and events, and used only to word the failure messages.
  std::map<std::string, std::string> where;  // name -> first file that uses it
  std::vector<std::string> events_outside_host;  // "file: name" for an event named outside lib/host
};

// Returns the bytes unchanged; a file that cannot be opened gives an empty string.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Test files and test helpers may use made-up names on purpose.
bool scanned(const fs::path& p, const fs::path& root) {
  const std::string name = p.filename().string();
  // These names also end with .ts, so the extension check below would let them through.
  if (name.ends_with(".test.ts") || name.ends_with(".spec.ts")) return false;
  if (!name.ends_with(".ts") && !name.ends_with(".svelte")) return false;
  // Relative to the root, so only the top-level test folder is left out; a folder of that name
  // deeper down is still scanned.
  const std::string rel = fs::relative(p, root).generic_string();
  return !rel.starts_with("test/");
}

FrontendNames scan(const fs::path& root) {
  // A call, its type arguments if any (no parentheses or quotes inside them), then the name.
  const core::Regex invoke_call(R"re(\binvoke\s*(?:<[^()"'`]*>)?\s*\(\s*["'`]([^"'`]+)["'`])re");
  // Requires a scheme and "://" in the name, which keeps out calls such as map.on("click", f) that
  // have nothing to do with the host.
  const core::Regex event_call(R"re(\b(?:listen|on|once|emit)\s*(?:<[^()"'`]*>)?\s*\(\s*["'`]([a-z_-]+://[^"'`]+)["'`])re");
  FrontendNames out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || !scanned(entry.path(), root)) continue;
    const std::string text = read_all(entry.path());
    const std::string file = fs::relative(entry.path(), root).generic_string();
    // Both patterns capture the name as group 1, so one loop serves commands and events and only
    // the target set differs.
    for (auto [regex, target] : {std::pair{&invoke_call, &out.commands}, std::pair{&event_call, &out.events}}) {
      core::RegexMatch m(*regex);
      // Continues behind the whole match. A match holds at least the call's name, so the position
      // moves forward each time and the loop ends.
      for (size_t at = 0; at <= text.size() && regex->find(text, at, m); at = m.end(0)) {
        std::string name(m.text(text, 1));
        target->insert(name);
        // Leaves an existing entry alone, so the first file seen with the name stays.
        out.where.emplace(name, file);
        if (target == &out.events && !file.starts_with("lib/host/")) out.events_outside_host.push_back(file + ": " + name);
      }
    }
  }
  return out;
}

fs::path source_dir() {
  // Without the variable the current directory is taken, so the tests then have to run from the
  // top of the source tree.
  const char* source = std::getenv("VO_SOURCE_DIR");
  return fs::path(source ? source : ".");
}

fs::path ui_sources() { return source_dir() / "ui" / "src"; }

// The string literals of C++ code (comments skipped, raw strings read whole), with their lines.
std::vector<std::pair<int, std::string>> cpp_string_literals(const std::string& text) {
  // A single pass over the text. Each branch leaves i on the last character it consumed, because
  // the loop's own increment then steps past it. Branches that jump over newlines must add them to
  // line themselves, or later literals would be reported too high up.
  std::vector<std::pair<int, std::string>> out;
  int line = 1;
  auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
    } else if (text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
      // Steps back so that the increment lands on the newline, which is then counted by the first
      // branch.
      --i;
    } else if (text.compare(i, 2, "/*") == 0) {
      size_t end = text.find("*/", i + 2);
      if (end == std::string::npos) break;
      line += static_cast<int>(std::count(text.begin() + i, text.begin() + end, '\n'));
      i = end + 1;
    } else if (c == '\'') {
      // Character literals are skipped whole, so that '"' does not open a string. A backslash
      // takes the next character with it, which keeps '\'' from ending early.
      size_t j = i + 1;
      while (j < text.size() && text[j] != '\'') j += text[j] == '\\' ? 2 : 1;
      i = j;
    } else if (c == 'R' && i + 1 < text.size() && text[i + 1] == '"' && (i == 0 || !ident(text[i - 1]) ||
                                                                        text[i - 1] == '8' || text[i - 1] == 'u' ||
                                                                        text[i - 1] == 'U' || text[i - 1] == 'L')) {
      size_t open = text.find('(', i + 2);
      if (open == std::string::npos) break;
      const std::string close = ")" + text.substr(i + 2, open - i - 2) + "\"";
      size_t end = text.find(close, open);
      if (end == std::string::npos) break;
      // Stored before the newlines inside are added, so a raw string is reported at the line where
      // it starts.
      out.emplace_back(line, text.substr(open + 1, end - open - 1));
      line += static_cast<int>(std::count(text.begin() + i, text.begin() + end, '\n'));
      i = end + close.size() - 1;
    } else if (c == '"') {
      std::string lit;
      size_t j = i + 1;
      for (; j < text.size() && text[j] != '"' && text[j] != '\n'; ++j) {
        // Keeps the backslash and takes the following character unexamined, so an escaped quote
        // does not end the literal. Escapes are not decoded.
        if (text[j] == '\\' && j + 1 < text.size()) lit += text[j++];
        lit += text[j];
      }
      out.emplace_back(line, lit);
      i = j;
    }
  }
  return out;
}

// "file:line: name" for every literal in code under `root` that names an event of one of the
// host's event schemes ("dino://...", "voice://..."), outside event_names.h.
std::vector<std::string> event_literals_in_cpp(const fs::path& root) {
  std::set<std::string> schemes;
  for (std::string_view name : events::kAll) schemes.insert(std::string(name.substr(0, name.find("://") + 3)));
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const fs::path& p = entry.path();
    if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h")) continue;
    const std::string file = fs::relative(p, root).generic_string();
    // The one place where the names have to be spelt out. The path is relative to root, so root
    // must be the folder that contains app.
    if (file == "app/event_names.h") continue;
    for (const auto& [line, lit] : cpp_string_literals(read_all(p))) {
      // A name is one word: a log text that mentions an event is not a name.
      size_t sep = lit.find("://");
      if (sep == std::string::npos || sep + 3 == lit.size()) continue;
      if (lit.find_first_of(" \t\"'\\") != std::string::npos) continue;
      // Literals with other schemes, such as web addresses, are not in the set and pass.
      if (schemes.count(lit.substr(0, sep + 3))) out.push_back(file + ":" + std::to_string(line) + ": " + lit);
    }
  }
  return out;
}

TEST(FrontendNames, EveryCommandAndEventOfThePagesIsTheHosts) {
  const fs::path root = ui_sources();
  // Missing page sources skip this test, whereas the host scan further down fails without its
  // sources.
  if (!fs::is_directory(root)) GTEST_SKIP() << "no frontend sources at " << root;
  const FrontendNames ui = scan(root);
  // The scan itself works: the pages call most commands and listen to many events.
  ASSERT_GE(ui.commands.size(), 60u);
  ASSERT_GE(ui.events.size(), 15u);

  std::vector<commands::Module> modules = program_modules(core_module());
  const auto table = command_table(modules);
  // Building the table can fail, and it has to be checked before the loops below look into it.
  ASSERT_TRUE(table) << table.error();
  for (const std::string& name : ui.commands) {
    if (name.starts_with("plugin:")) continue;  // the shell's own commands
    EXPECT_NE(table->find(name), nullptr) << "the page calls \"" << name << "\" (" << ui.where.at(name)
                                          << "), which the host does not know";
  }
  // Commands are compared in both directions, so a host command without a caller fails as well.
  // Events are compared only from the pages to the host.
  for (const commands::CommandEntry& e : table->entries()) {
    EXPECT_TRUE(ui.commands.count(std::string(e.name)))
        << "the host answers \"" << e.name << "\", which no page calls";
  }
  const std::set<std::string_view> host_events(events::kAll.begin(), events::kAll.end());
  for (const std::string& name : ui.events) {
    EXPECT_TRUE(host_events.count(name)) << "the page uses the event \"" << name << "\" (" << ui.where.at(name)
                                         << "), which the host does not name";
  }
  for (const std::string& use : ui.events_outside_host) {
    ADD_FAILURE() << "an event named outside the event modules of lib/host: " << use;
  }
}

TEST(FrontendNames, ThePagesNameEventsOnlyInTheHostModules) {
  // The process id keeps test processes running at the same time out of each other's folders, and
  // the removal clears what an earlier run with the same id may have left.
  const fs::path dir = fs::temp_directory_path() / ("vo_page_events_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "lib" / "host");
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the scan reads it.
  std::ofstream(dir / "lib" / "host" / "core.ts") << "export const a = (h) => listen(\"trail://changed\", h);\n";
  std::ofstream(dir / "Page.svelte") << "<script lang=\"ts\">\n  listen(\"position://update\", f);\n</script>\n";
  EXPECT_EQ(scan(dir).events_outside_host, (std::vector<std::string>{"Page.svelte: position://update"}));
  fs::remove_all(dir);
}

TEST(FrontendNames, TheHostNamesEventsOnlyThroughItsConstants) {
  const fs::path root = source_dir() / "src";
  ASSERT_TRUE(fs::is_directory(root)) << "no host sources at " << root << " (run under ctest or set VO_SOURCE_DIR)";
  // Adds one failure for each use, so a single run lists them all.
  for (const std::string& use : event_literals_in_cpp(root)) {
    ADD_FAILURE() << "an event name spelt as a literal instead of its constant of event_names.h: " << use;
  }
}

TEST(FrontendNames, TheHostScanFindsLiteralsInCodeOnly) {
  const fs::path dir = fs::temp_directory_path() / ("vo_host_names_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "app");
  std::ofstream(dir / "app" / "event_names.h") << "inline constexpr std::string_view kX = \"dino://update\";\n";
  std::ofstream(dir / "a.cpp") << "// emits \"dino://update\"\n"
                                  "/* and \"voice://ptt\" */ int x = 0; // \"auth://changed\"\n"
                                  "const char* s = R\"js(fetch://progress)js\"; char q = '\"';\n"
                                  "emit(\"dino://login-ok\", \"https://example.com\"); log(\"a \\\"b\\\" c\");\n"
                                  "emit(std::string(\"maproom://state\"));\n";
  // Only the first literal counts: the others are a comment, a log text with spaces and a bare
  // scheme.
  std::ofstream(dir / "b.h") << "void f() { emit(\"cdn://progress\"); }  // \"deep-link://\" is a prefix\n"
                                "void g() { log(\"voice://ptt never came\"); prefix(\"dino://\"); }\n";
  std::ofstream(dir / "c.txt") << "emit(\"voice://ptt\");\n";
  std::vector<std::string> got = event_literals_in_cpp(dir);
  // Directory iteration has no defined order, so the result is sorted before the comparison.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"a.cpp:3: fetch://progress", "a.cpp:4: dino://login-ok",
                                           "a.cpp:5: maproom://state", "b.h:1: cdn://progress"}));
  fs::remove_all(dir);
}

TEST(FrontendNames, TheScanFindsEveryCallForm) {
  const fs::path dir = fs::temp_directory_path() / ("vo_names_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "lib" / "host");
  fs::create_directories(dir / "test");
  // Covers plain and nested type arguments, a union type, a space and single quotes before the
  // name, and each kind of quote-delimited event call. The "click" listener must not appear among
  // the events.
  std::ofstream(dir / "lib" / "host" / "core.ts")
      << "export const a = () => invoke<Settings>(\"get_settings\");\n"
         "export const b = (x: number) => invoke<Array<number> | null>( 'maproom_px_to_world', { x });\n"
         "export const c = on<PositionPayload>(\"position://update\");\n"
         "const d = listen(\"auth://changed\", h); map.on(\"click\", f); emit(\"minimap://ready\", {});\n";
  std::ofstream(dir / "Page.svelte") << "<script lang=\"ts\">\n  invoke(\"clear_trail\");\n</script>\n";
  // Both made-up commands lie in places that are not scanned, one by file name and one by folder,
  // so their absence from the expected set tests the filter.
  std::ofstream(dir / "lib" / "host" / "core.test.ts") << "invoke(\"made_up_in_a_test\");\n";
  std::ofstream(dir / "test" / "helpers.ts") << "invoke(\"made_up_in_a_helper\");\n";
  const FrontendNames got = scan(dir);
  EXPECT_EQ(got.commands, (std::set<std::string>{"get_settings", "maproom_px_to_world", "clear_trail"}));
  EXPECT_EQ(got.events, (std::set<std::string>{"position://update", "auth://changed", "minimap://ready"}));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vo::program
