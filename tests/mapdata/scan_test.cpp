/*
 * Exercises the regex scanner and the patterns that read map data. Most tests run scan through
 * all_matches, which turns each match into a comparable string and passes on how the scan ended:
 * done, limit hit or not UTF-8. A deliberately expensive text shows the difference between the
 * plain point pattern and the one in use. The last two tests then feed random texts to both forms
 * of a pattern, since a faster form is of use only if it finds the same matches.
 */
#include "src/mapdata/patterns.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "src/mapdata/points_zones.h"
#include "tests/support/log_recorder.h"

namespace vo::mapdata {
namespace {

constexpr const char* kTarget = "vaelmor_overlay_lib::map_data";

// Every match as its group texts, joined, for comparing two patterns.
std::vector<std::string> all_matches(const Pattern& p, std::string_view text, ScanEnd* end = nullptr) {
  std::vector<std::string> out;
  ScanEnd e = scan(p, text, [&](const Match& m) {
    std::string s = std::to_string(m.begin()) + "-" + std::to_string(m.end());
    // Including the groups makes a difference in captured text visible even where two patterns
    // agree on the span. Patterns with fewer than four groups pass through here too.
    for (int g = 1; g <= 4; ++g) s += "|" + std::string(m.group(g));
    out.push_back(s);
    return true;
  });
  if (end) *end = e;
  return out;
}

// One closed record, then a record that never closes but holds a great many key and ueX
// parts, then another closed record.
std::string hostile_points_text(int parts) {
  std::string text = "{ key: \"saltrock\", ueX: 1, ueY: 2 }\n{";
  // Each repeat adds another key and another ueX to combine, but no ueY follows before the next
  // brace. With 3000 parts there are about 4.5 million pairs of a key and a later ueX, and none
  // leads to a match.
  for (int i = 0; i < parts; ++i) text += " key: \"a\" ueX: 1";
  text += " {\n{ key: \"mudwallow\", ueX: 3, ueY: 4 }";
  return text;
}

TEST(Scan, APlainLazyPointPatternHitsItsLimitEndsTheScanAndWarns) {
  test::LogRecorder log;
  Pattern plain("UE_POINT_RE", kUePointPlain);
  ScanEnd end{};
  auto matches = all_matches(plain, hostile_points_text(3000), &end);
  EXPECT_EQ(end, ScanEnd::LimitHit);
  EXPECT_EQ(matches.size(), 1u);  // what came before the hit stays
  auto warnings = log.messages(log::Level::Warn, kTarget);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("UE_POINT_RE"), std::string::npos);
}

TEST(Scan, ThePointPatternInUseReadsTheSameHostileTextWholeWithoutHittingTheLimit) {
  test::LogRecorder log;
  ScanEnd end{};
  auto matches = all_matches(ue_point_re().re, hostile_points_text(3000), &end);
  EXPECT_EQ(end, ScanEnd::Done);
  EXPECT_EQ(matches.size(), 2u);
  UePoints points = collect_ue_points(hostile_points_text(3000));
  EXPECT_EQ(points.saltrock.size(), 1u);
  EXPECT_EQ(points.mudwallow.size(), 1u);
  EXPECT_TRUE(log.warnings().empty());
}

TEST(Scan, AHitLimitIsNoMatchNotAFailure) {
  test::LogRecorder log;
  // The third argument is the match limit. The first match is just the c of "abc", with the group
  // repeated zero times. The run of 100 a can be split into a and aa in a huge number of ways, all
  // ending at b, so 50 is soon used up and the final c is never reached.
  Pattern tiny("TINY", R"re((a|aa)*c)re", 50);
  ScanEnd end{};
  auto matches = all_matches(tiny, "abc" + std::string(100, 'a') + "bc", &end);
  EXPECT_EQ(end, ScanEnd::LimitHit);
  EXPECT_EQ(matches.size(), 1u);
  EXPECT_EQ(log.warnings().size(), 1u);
}

TEST(Scan, TextThatIsNotUtf8GivesNoMatch) {
  Pattern p("P", R"re(\d+)re");
  // In order: a stray byte after good digits, a cut-off sequence, a surrogate, a value above
  // U+10FFFF and an overlong form. The digits in some of them would match, so the whole text must
  // be refused before matching.
  const char* broken[] = {"12\xff", "\xc3", "1\xed\xa0\x80", "\xf4\x90\x80\x80 5", "\xc0\xaf 7"};
  for (const char* text : broken) {
    ScanEnd end{};
    EXPECT_TRUE(all_matches(p, text, &end).empty()) << text;
    EXPECT_EQ(end, ScanEnd::NotUtf8);
  }
}

TEST(Scan, DigitsAndSpacesHaveTheirUnicodeMeaning) {
  Pattern p("P", R"re(\d+\s\d)re");
  // The bytes are two Arabic-Indic digits and an ideographic space. The 3 is a separate literal
  // because it would otherwise be read as part of the hex escape before it.
  EXPECT_EQ(all_matches(p, "x \xd9\xa1\xd9\xa2\xe3\x80\x80" "3").size(), 1u);
}

TEST(Scan, EmptyMatchesStepOverWholeCharacters) {
  Pattern p("P", R"re(x*)re");
  std::vector<size_t> starts;
  scan(p, "\xc3\xa9x\xe2\x82\xac", [&](const Match& m) {
    starts.push_back(m.begin());
    return true;
  });
  // The two-byte letter fills 0 and 1, x is at 2, and the three-byte sign fills 3 to 5. After an
  // empty match the scan moves on by a whole character, so no start falls inside one, and the end
  // at 6 matches too.
  EXPECT_EQ(starts, (std::vector<size_t>{0, 2, 3, 6}));
}

TEST(Scan, TheCallbackStopsTheScan) {
  Pattern p("P", R"re(\d)re");
  int seen = 0;
  EXPECT_EQ(scan(p, "1 2 3", [&](const Match&) { return ++seen < 2; }), ScanEnd::Stopped);
  EXPECT_EQ(seen, 2);
}

// Random texts built from the pieces the patterns react to: the forms in use must find
// exactly the matches and groups of the plain forms.
std::string random_text(std::mt19937& rng, const std::vector<std::string>& pieces, int length) {
  // The list must not be empty, since size() - 1 would wrap around to a huge index.
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::string s;
  for (int i = 0; i < length; ++i) s += pieces[pick(rng)];
  return s;
}

TEST(Patterns, TheRewrittenPointPatternMatchesLikeThePlainOne) {
  Pattern plain("plain", kUePointPlain);
  const std::vector<std::string> pieces = {"{", "}", "key:", " ", "\"", "saltrock", "a_b", "ueX:", "ueY:", "1",
                                           ".", "-", "\n", "x", "ue", "key: \"k\"", "ueX: 5", "ueY: -2.5", "٣"};
  std::mt19937 rng(1234);
  // Lengths run from 5 to 44 pieces. The fixed seed makes a failing text come up again on the next
  // run.
  for (int i = 0; i < 4000; ++i) {
    std::string text = random_text(rng, pieces, 5 + i % 40);
    ASSERT_EQ(all_matches(ue_point_re().re, text), all_matches(plain, text)) << text;
  }
}

TEST(Patterns, TheRewrittenTextLabelPatternMatchesLikeThePlainOne) {
  Pattern plain("plain", kTextLabelPlain);
  const std::vector<std::string> pieces = {"text\t", "water\t", "area\t", "land", "\t", "\n", "Name", " ", "1",
                                           ".", "-", ",", "\r", "text\tarea\tX\n", "5,6,", "ñ"};
  std::mt19937 rng(99);
  for (int i = 0; i < 4000; ++i) {
    std::string text = random_text(rng, pieces, 5 + i % 40);
    ASSERT_EQ(all_matches(text_label_re().re, text), all_matches(plain, text)) << text;
  }
}

}  // namespace
}  // namespace vo::mapdata
