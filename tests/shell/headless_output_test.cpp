// The built program under the headless shell: its standard output is the protocol and
// nothing else, every line valid UTF-8 JSON, while its log records go to standard error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "src/base/json.h"
#include "src/platform/utf8.h"
#include "tests/support/temp_dir.h"

namespace {
namespace fs = std::filesystem;

// Binary mode leaves the bytes as the program wrote them, which the UTF-8 check relies on. A file
// that cannot be opened yields no lines, and the size check on the output then fails.
std::vector<std::string> read_lines(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Inside single quotes the shell treats every character literally except the quote itself, so each
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs the real program once as a child process, with a prepared script as its standard input and
// its two output streams sent to separate files, and judges those files after it has ended.
TEST(HeadlessOutput, StandardOutputIsOnlyProtocolInValidUtf8) {
  const char* bin = std::getenv("VO_BINARY_DIR");
  ASSERT_TRUE(bin && *bin);
  fs::path program = fs::path(bin) / "vaelmor-overlay";
  if (!fs::exists(program)) GTEST_SKIP() << "the program is not built";
  vo::test::TempDir box;
  for (const char* d : {"appdata", "local", "temp", "home", "config", "data", "runtime"}) fs::create_directories(box / d);
  // XDG_RUNTIME_DIR is meant to be accessible to its owner alone, so the mode is set outright and
  // does not depend on the umask.
  fs::permissions(box / "runtime", fs::perms::owner_all, fs::perm_options::replace);

  // Sound calls are mixed with broken text, wrong types, unknown windows and unknown keys. The
  // last line is an ordinary call again, placed after all the bad ones.
  const std::vector<std::string> input{
      R"({"id":1,"window":"main","invoke":"get_settings","args":{}})",
      "this is not json",
      "{\"id\":2,\"window\":\"main\",\"invoke\":\"caf\xe9\"}",  // not UTF-8: the error must not echo it raw
      R"({"id":3,"window":"main","invoke":"no_such_command","args":{}})",
      R"({"id":4,"window":"nowhere","invoke":"get_settings"})",
      R"({"id":5,"window":"main","invoke":"plugin:event|listen","args":{"event":"settings://changed","handler":1}})",
      R"({"window":"minimap","emit":"deep-link://new-url","payload":["x"]})",
      R"({"id":6,"window":"main","emit":"page://said","payload":{"a":[1,2,3]}})",
      R"({"tray":"no_such_item"})",
      R"({"close":"nowhere"})",
      R"({"launch":"not an array"})",
      R"({"wait_ms":"soon"})",
      R"([1,2,3])",
      R"({"id":7,"window":"main","invoke":"get_waypoints","args":{}})",
      R"({"id":8,"window":"main","invoke":"plugin:window|is_visible","args":{"label":"main"}})",
      R"({"id":9,"window":"main","invoke":"get_app_version","args":{}})",
      R"({"unknown":true})",
      R"({"id":{"bad":1},"window":"main","invoke":"x"})",
      R"({"wait_ms":100})",
      R"({"id":10,"window":"main","invoke":"get_settings","args":{}})",
  };
  // Adjacent string literals merge silently when a comma is missing, and this count would catch
  // that.
  ASSERT_EQ(input.size(), 20u);
  {
    // The block closes the stream, so the whole script is on disk before the shell opens it for
    // reading.
    std::ofstream in(box / "in.txt", std::ios::binary);
    for (const auto& l : input) in << l << '\n';
  }
  const fs::path& r = box.path();
  // Home, data, temp and runtime folders all point into the temporary box, and both display
  // variables are removed. timeout ends a program that hangs after 120 seconds and then returns a
  // non-zero status, which fails the check below.
  std::string cmd = "cd " + shell_quote((r / "home").string()) + " && env -u DISPLAY -u WAYLAND_DISPLAY -u VAELMOR_REPLAY" +
                    " VAELMOR_UPDATE_URL=off HOME=" + shell_quote((r / "home").string()) +
                    " USERPROFILE=" + shell_quote((r / "home").string()) + " APPDATA=" + shell_quote((r / "appdata").string()) +
                    " LOCALAPPDATA=" + shell_quote((r / "local").string()) + " TEMP=" + shell_quote((r / "temp").string()) +
                    " TMP=" + shell_quote((r / "temp").string()) + " XDG_CONFIG_HOME=" + shell_quote((r / "config").string()) +
                    " XDG_DATA_HOME=" + shell_quote((r / "data").string()) +
                    " XDG_RUNTIME_DIR=" + shell_quote((r / "runtime").string()) + " timeout 120 " +
                    shell_quote(program.string()) + " --shell headless <" + shell_quote((r / "in.txt").string()) + " >" +
                    shell_quote((r / "out.txt").string()) + " 2>" + shell_quote((r / "err.txt").string());
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;

  auto out = read_lines(r / "out.txt");
  auto err = read_lines(r / "err.txt");
  ASSERT_GE(out.size(), 10u);
  int answers = 0;
  // A line must pass as UTF-8 and parse as a JSON object. Those with an "id" count as answers; the
  // script holds nine well-formed calls with a numeric id, namely 1 and 3 to 10.
  for (const auto& line : out) {
    EXPECT_TRUE(vo::platform::is_valid_utf8(line)) << "not UTF-8: " << line;
    auto v = vo::json::parse(line);
    ASSERT_TRUE(v && v->is_object()) << "not a protocol line: " << line;
    if (v->contains("id")) ++answers;
  }
  EXPECT_GE(answers, 8) << "the calls were not all answered";
  size_t records = 0;
  // Adds one for a line that holds either level mark, however often it occurs there.
  for (const auto& line : err) records += line.find("[INFO][") != std::string::npos || line.find("[WARN][") != std::string::npos;
  EXPECT_GT(records, 0u) << "no log record on standard error";
  // The error about the line that is not UTF-8 names it with the replacement character.
  bool replaced = false;
  for (const auto& line : out) replaced |= line.find("\xEF\xBF\xBD") != std::string::npos;
  EXPECT_TRUE(replaced);
}

}  // namespace
