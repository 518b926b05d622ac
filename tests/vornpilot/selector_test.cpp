/*
 * Checks the selector engine together with the HTML tree it searches. parse_selector yields a
 * selector or nothing, and select_all and select_first apply it below a node of an HtmlDocument.
 * Two limits bound the input: within_nesting cuts text that nests too deeply before it is parsed,
 * and a document past its budget has no root, which select_all answers with an empty list.
 */
#include "src/vornpilot/selector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

namespace vo::vornpilot {
namespace {

std::vector<std::string> texts(const std::vector<const HtmlNode*>& nodes) {
  std::vector<std::string> out;
  for (auto n : nodes) out.push_back(element_text(n));
  return out;
}

TEST(Selector, UnsupportedFormsAreRefused) {
  // What remains allowed is tags, classes, the descendant space and comma lists. Anything else
  // refuses the whole text, so a trailing comma after h2 does not read as h2 alone.
  for (const char* bad : {"", "a >b", "a > b", "[x]", "a:hover", "h2,", ".", "a..b", "#id"}) {
    EXPECT_FALSE(parse_selector(bad)) << bad;
  }
  EXPECT_TRUE(parse_selector("h2, h3"));
  EXPECT_TRUE(parse_selector("span.font-medium.x"));
  EXPECT_TRUE(parse_selector("svg text"));
}

TEST(Selector, SelectorListsComeInDocumentOrder) {
  HtmlDocument doc("<h3>a</h3><div><h2>b</h2><h3>c</h3></div><h2>d</h2>");
  // Matching one part of the list after the other would give b, d, a, c; the order of the document
  // is required.
  EXPECT_EQ(texts(select_all(doc.root(), *parse_selector("h2, h3"))), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(Selector, SvgDescendantsAreFoundByTheirNames) {
  HtmlDocument doc(R"(<p><text>no</text></p><svg viewBox="0 0 1 1"><g><text>one</text></g><TEXT>two</TEXT></svg>)");
  auto found = select_all(doc.root(), *parse_selector("svg text"));
  EXPECT_EQ(texts(found), (std::vector<std::string>{"one", "two"}));
  auto svg = select_first(doc.root(), *parse_selector("svg"));
  ASSERT_NE(svg, nullptr);
  // The HTML standard gives this SVG attribute its mixed case back, so it is looked up as viewBox.
  EXPECT_EQ(attribute(svg, "viewBox").value_or(""), "0 0 1 1");
}

TEST(Selector, ScopedSelectionLooksOnlyBelowTheScope) {
  HtmlDocument doc(R"(<div class="x"><span class="x">in</span></div><span class="x">out</span>)");
  auto div = select_first(doc.root(), *parse_selector("div"));
  ASSERT_NE(div, nullptr);
  // The div has class x itself but is not among its own results.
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
  // The span has many div ancestors but must come out once.
  EXPECT_EQ(texts(select_all(doc.root(), *parse_selector("div span"))), (std::vector<std::string>{"deep"}));
}

TEST(Selector, NestingPastTheBoundIsCutAtTheDeeperTag) {
  struct Case {
    std::string html;
    std::string read;  // what is left to parse at a bound of two levels
  };
  // Traced for the second case: a is level one, b is two and c would be three, so the text ends
  // before c. Void elements, script text, comments and quoted attribute values add no level, nor,
  // outside SVG, do tags such as li and p that may go unclosed.
  for (const Case& c : std::vector<Case>{
           {"<a><b>x</b></a><c><d>y</d></c>", "<a><b>x</b></a><c><d>y</d></c>"},
           {"<a><b><c>z", "<a><b>"},
           {"<A><B></b></a><c><d>", "<A><B></b></a><c><d>"},
           // Only the innermost element's end tag closes it.
           {"<a><b></a><c>", "<a><b></a>"},
           {"<a><b></x><c>", "<a><b></x>"},
           {"<a><img><br><input><b>", "<a><img><br><input><b>"},
           {"<ul><li><li><p><p><dd><tr><td>x", "<ul><li><li><p><p><dd><tr><td>x"},
           {"<a><script>'<b><c>'</script><b>", "<a><script>'<b><c>'</script><b>"},
           {"<a><!-- <b><c> --><b>", "<a><!-- <b><c> --><b>"},
           {"<a title='<b><c>'><b>", "<a title='<b><c>'><b>"},
           {"<svg><g/><path d='>'/></svg><a><b>", "<svg><g/><path d='>'/></svg><a><b>"},
           // Inside SVG every start tag opens an element.
           {"<svg><li><li>", "<svg><li>"},
           {"<a><b><c", "<a><b><c"},
       }) {
    EXPECT_EQ(within_nesting(c.html, 2), c.read) << c.html;
  }
}

TEST(Selector, ATreePastItsBudgetIsNotBuilt) {
  // Formatting elements that a closed paragraph leaves open are opened again in every later
  // paragraph: 200 of them in 20,000 paragraphs would ask for gigabytes.
  std::string cloning = "<p>";
  // Distinct classes matter: a parser reopens at most three identical formatting elements.
  for (int i = 0; i < 200; ++i) cloning += fmt::format("<b class=c{}>", i);
  cloning += "</p>";
  for (int i = 0; i < 20000; ++i) cloning += "<p>x</p>";
  HtmlDocument blown(cloning);
  EXPECT_FALSE(blown.complete());
  EXPECT_EQ(blown.root(), nullptr);
  EXPECT_TRUE(select_all(blown.root(), *parse_selector("p")).empty());

  const std::string page = "<h1>Rex</h1>";
  EXPECT_TRUE(HtmlDocument(page).complete());
  // A budget of 16 is too small even for one heading.
  EXPECT_FALSE(HtmlDocument(page, 16).complete());
}

TEST(Selector, DocumentTextsAreTheElementTexts) {
  std::string deep;
  // Each level adds a digit of its own, so a text cut short at some depth would differ.
  for (size_t i = 0; i < kMaxTreeDepth + 10; ++i) deep += fmt::format("<div>{}", i % 10);
  for (const std::string& html : {std::string(R"(<div> <span> a <b>b</b></span><span>  </span><p>c<!-- x -->d</p></div>)"),
                                  std::string("<svg><text>You</text></svg><table><td> 1 </td></table>"), deep}) {
    HtmlDocument doc(html);
    DocumentTexts texts(doc.root());
    auto elements = select_all(doc.root(), *parse_selector("*"));
    ASSERT_FALSE(elements.empty());
    // Of a deep page, every 97th element and the deepest ones.
    for (size_t i = 0; i < elements.size(); ++i) {
      // In the nested page an element's text holds that of everything below it, so comparing every
      // element would cost quadratic time. The last 20 in document order are the deepest and are
      // not skipped.
      if (elements.size() > 1000 && i % 97 != 0 && i + 20 < elements.size()) continue;
      ASSERT_EQ(texts.text(elements[i]), element_text(elements[i])) << i << " in " << html.substr(0, 60);
    }
  }
}

}  // namespace
}  // namespace vo::vornpilot
