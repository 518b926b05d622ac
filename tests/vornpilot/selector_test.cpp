#include "src/vornpilot/selector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vo::vornpilot {
namespace {

std::vector<std::string> texts(const std::vector<const HtmlNode*>& nodes) {
  std::vector<std::string> out;
  for (auto n : nodes) out.push_back(element_text(n));
  return out;
}

TEST(Selector, UnsupportedFormsAreRefused) {
  for (const char* bad : {"", "a >b", "a > b", "[x]", "a:hover", "h2,", ".", "a..b", "#id"}) {
    EXPECT_FALSE(parse_selector(bad)) << bad;
  }
  EXPECT_TRUE(parse_selector("h2, h3"));
  EXPECT_TRUE(parse_selector("span.font-medium.x"));
  EXPECT_TRUE(parse_selector("svg text"));
}

TEST(Selector, SelectorListsComeInDocumentOrder) {
  HtmlDocument doc("<h3>a</h3><div><h2>b</h2><h3>c</h3></div><h2>d</h2>");
  EXPECT_EQ(texts(select_all(doc.root(), *parse_selector("h2, h3"))), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(Selector, SvgDescendantsAreFoundByTheirNames) {
  HtmlDocument doc(R"(<p><text>no</text></p><svg viewBox="0 0 1 1"><g><text>one</text></g><TEXT>two</TEXT></svg>)");
  auto found = select_all(doc.root(), *parse_selector("svg text"));
  EXPECT_EQ(texts(found), (std::vector<std::string>{"one", "two"}));
  auto svg = select_first(doc.root(), *parse_selector("svg"));
  ASSERT_NE(svg, nullptr);
  EXPECT_EQ(attribute(svg, "viewBox").value_or(""), "0 0 1 1");
}

TEST(Selector, ScopedSelectionLooksOnlyBelowTheScope) {
  HtmlDocument doc(R"(<div class="x"><span class="x">in</span></div><span class="x">out</span>)");
  auto div = select_first(doc.root(), *parse_selector("div"));
  ASSERT_NE(div, nullptr);
  EXPECT_EQ(texts(select_all(div, *parse_selector(".x"))), (std::vector<std::string>{"in"}));
  // The descendant combinator may climb above the scope, as a browser's does.
  EXPECT_EQ(texts(select_all(div, *parse_selector("div span"))), (std::vector<std::string>{"in"}));
  EXPECT_EQ(select_first(div, *parse_selector("div")), nullptr);
}

TEST(Selector, ClassesAreWholeTokens) {
  HtmlDocument doc(R"(<span class="font-medium-x">a</span><span class=" a  font-medium ">b</span>)");
  EXPECT_EQ(texts(select_all(doc.root(), *parse_selector("span.font-medium"))), (std::vector<std::string>{"b"}));
}

TEST(Selector, DeepNestingNeitherCrashesNorRecursesInOurCode) {
  std::string html;
  for (int i = 0; i < 5000; ++i) html += "<div>";
  html += "<span>deep</span>";
  HtmlDocument doc(html);
  EXPECT_EQ(texts(select_all(doc.root(), *parse_selector("div span"))), (std::vector<std::string>{"deep"}));
}

}  // namespace
}  // namespace vo::vornpilot
