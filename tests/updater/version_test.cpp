/*
 * Pins version parsing and ordering with case tables, each walked by a loop that prints the
 * failing input. Parsing drops dot-separated pieces that are not numbers instead of failing, and
 * the ordering cases depend on those shortened lists.
 */
#include "src/updater/version.h"

#include <gtest/gtest.h>

namespace vo::updater {
namespace {

TEST(ParseVersion, Pieces) {
  struct Case {
    const char* text;
    std::vector<uint32_t> parts;
  };
  // 4294967295 is the largest uint32_t, so the piece one above it drops out.
  const std::vector<Case> cases = {
      {"v0.2.41", {0, 2, 41}},  {"  vv1.2  ", {1, 2}},          {"0.2.40-beta", {0, 2}},
      {"V1.2", {2}},            {"1..+3", {1, 3}},               {"4294967295.4294967296", {4294967295u}},
      {"", {}},                 {"1. 2", {1}},                    {"-1.2", {2}},
      // Unicode white space is trimmed too: no-break space, ideographic space, line separator.
      {"\u00a01.0", {1, 0}},     {"1.0\u3000", {1, 0}},           {"\u2028 v2.1\u00a0", {2, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.parts) << c.text;
}

TEST(VersionLess, ComparesPositionByPosition) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  // Missing positions count as zero. "0.2.40-beta" parses to {0, 2}, which ranks below {0, 2, 40}.
  const std::vector<Case> cases = {
      {"0.2.40", "0.2.41", true},  {"0.2.41", "0.2.40", false}, {"0.2.40", "0.2.40", false},
      {"1.0", "1", false},         {"1", "1.0", false},         {"1", "1.0.1", true},
      {"0.2.40", "0.2.40-beta", false}, {"0.2.40", "v0.10", true}, {"0.9.9", "0.10.0", true},
      {"0.2.40", "\u00a01.0", true},
  };
  for (const auto& c : cases) EXPECT_EQ(version_less(c.a, c.b), c.less) << c.a << " < " << c.b;
}

}  // namespace
}  // namespace vo::updater
