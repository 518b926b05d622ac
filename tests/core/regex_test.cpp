/*
 * Exercises the Regex wrapper: matching with options and start offsets, group access, error
 * reporting, the match limit and use from several threads. A Regex holds the compiled pattern, and
 * a RegexMatch made from it receives the result of each search. Group texts are cut from the
 * searched string, so the same string must be passed to text again.
 */
#include "core/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vo::core {
namespace {

TEST(Regex, UnicodeClassesGroupsAndOptions) {
  struct Case {
    const char* pattern;
    RegexOptions options;
    std::string text;
    // Byte offset where the search begins. With the anchored option the match must begin exactly
    // here, so "b" is found in "ab" from 1 but not from 0.
    size_t start;
    bool found;
    std::string whole;
  };
  const std::vector<Case> cases = {
      {R"(\d+)", {}, "x \u0663\u0664 y", 0, true, "\u0663\u0664"},  // Arabic-Indic digits are \d
      {R"(a\sb)", {}, "a\u00a0b", 0, true, "a\u00a0b"},              // no-break space is \s
      {"lat", {.caseless = true}, "LAT", 0, true, "LAT"},
      {"lat", {}, "LAT", 0, false, ""},
      {"a.b", {}, "a\nb", 0, false, ""},
      {"a.b", {.dotall = true}, "a\nb", 0, true, "a\nb"},
      {"b", {.anchored = true}, "ab", 0, false, ""},
      {"b", {.anchored = true}, "ab", 1, true, "b"},
      {"b", {}, "abab", 2, true, "b"},
  };
  for (const Case& c : cases) {
    Regex r(c.pattern, c.options);
    RegexMatch m(r);
    EXPECT_EQ(r.find(c.text, c.start, m), c.found) << c.pattern << " on " << c.text;
    if (c.found) {
      EXPECT_EQ(m.text(c.text, 0), c.whole) << c.pattern;
    }
  }
  // Group 0 is the whole match, so three groups count as four. Offsets refer to the full text: in
  // "zab" the "b" spans 2 to 3. An unused group and an index out of range both read as unmatched.
  Regex optional_group("(a)(x)?(b)");
  RegexMatch m(optional_group);
  std::string text = "zab";
  ASSERT_TRUE(optional_group.find(text, 0, m));
  EXPECT_EQ(m.groups(), 4u);
  EXPECT_TRUE(m.matched(1));
  EXPECT_FALSE(m.matched(2));
  EXPECT_EQ(m.text(text, 2), "");
  EXPECT_EQ(m.begin(3), 2u);
  EXPECT_EQ(m.end(3), 3u);
  EXPECT_FALSE(m.matched(9));
}

// compile hands the error back as a value, while the constructor throws for the same pattern.
TEST(Regex, ABadPatternIsAnErrorValueOrALogicError) {
  auto bad = Regex::compile("(unclosed");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("offset"), std::string::npos) << bad.error();
  EXPECT_THROW(Regex("(unclosed"), std::logic_error);
  EXPECT_TRUE(Regex::compile("fine"));
}

TEST(Regex, TheMatchLimitEndsARunawaySearch) {
  // Nested quantifiers backtrack exponentially on a near miss.
  const std::string hostile = std::string(40, 'a') + "!";
  Regex bounded("^(a+)+$", {.match_limit = 10000});
  RegexMatch m(bounded);
  // Giving up is reported apart from NoMatch, and the same RegexMatch can be used again
  // afterwards.
  EXPECT_EQ(bounded.search(hostile, 0, m), Regex::Outcome::LimitReached);
  EXPECT_EQ(bounded.search("aaaa", 0, m), Regex::Outcome::Match);
  EXPECT_EQ(bounded.search("b", 0, m), Regex::Outcome::NoMatch);
}

TEST(Regex, OneCompiledPatternServesManyThreads) {
  const Regex r(R"((\d+)-(\d+))");
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each thread has its own RegexMatch and writes only its own element of ok, so the const
      // Regex is all they share while matching.
      RegexMatch m(r);
      std::string text = "id " + std::to_string(t) + "-" + std::to_string(t * 7);
      for (int i = 0; i < 500; ++i)
        if (r.find(text, 0, m) && m.text(text, 2) == std::to_string(t * 7)) ++ok[t];
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(ok[t], 500) << t;
}

}  // namespace
}  // namespace vo::core
