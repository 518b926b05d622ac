#pragma once
// HTML pages as a gumbo document tree, and the small part of CSS selectors that the
// companion site's pages need: type selectors (HTML and SVG names), classes, descendant
// combinators and selector lists. Selection returns elements in document order; selecting
// inside an element looks only at its descendants, while the ancestors a descendant
// combinator climbs may lie outside it (as in a browser's querySelectorAll).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct GumboInternalNode;
struct GumboInternalOutput;

namespace vo::vornpilot {

using HtmlNode = GumboInternalNode;

// One compound of a selector: an optional type name and the classes it must carry.
struct SimpleSelector {
  std::string type;  // lower case; empty: any element
  std::vector<std::string> classes;
};
// A complex selector: compounds joined by descendant combinators, the last is the subject.
using ComplexSelector = std::vector<SimpleSelector>;
// A selector list: an element matches when any of its selectors matches.
using SelectorList = std::vector<ComplexSelector>;

// Reads the supported grammar; anything else (other combinators, attributes, pseudo
// classes, an empty piece) gives none.
std::optional<SelectorList> parse_selector(std::string_view text);

// The most the parser may allocate for a text of this size: far more than any real page
// needs, while markup that makes it clone elements over and over (a few kilobytes can ask
// for gigabytes) stops there.
size_t parse_budget(size_t text_size);

struct ParseArena;
class DocumentTexts;

// A parsed page. Malformed markup is repaired as a browser would; only a tree that would
// outgrow its memory budget is not built, and then the document is empty (`complete` false).
class HtmlDocument {
 public:
  explicit HtmlDocument(std::string_view html);
  HtmlDocument(std::string_view html, size_t budget_bytes);
  ~HtmlDocument();
  HtmlDocument(const HtmlDocument&) = delete;
  HtmlDocument& operator=(const HtmlDocument&) = delete;

  // The document node, or nullptr when the tree was not built.
  const HtmlNode* root() const;
  bool complete() const { return output_ != nullptr; }
  // The texts of its elements, gathered on the first call (a document is read on one thread).
  const DocumentTexts& texts() const;

 private:
  std::string text_;  // gumbo points into it
  std::unique_ptr<ParseArena> arena_;
  GumboInternalOutput* output_ = nullptr;
  mutable std::unique_ptr<DocumentTexts> texts_;
};

// The markup up to the first start tag that would open an element more than `max_depth`
// levels deep, as a quick reading of the tags counts them (the text of scripts and styles
// is skipped, and elements whose end tag may be left out count only inside SVG and MathML).
// A page cut there reads as if it ended there; one that never nests deeper is unchanged.
std::string_view within_nesting(std::string_view html, size_t max_depth);

// The element's name in lower case: the HTML tag, or the name as written for SVG and
// other unknown tags. Empty for a node that is no element.
std::string element_name(const HtmlNode* node);
bool is_element(const HtmlNode* node);
// The parent when it is an element, else nullptr.
const HtmlNode* parent_element(const HtmlNode* node);
// The attribute's value (name compared without regard to ASCII case), or none.
std::optional<std::string_view> attribute(const HtmlNode* node, std::string_view name);
bool matches(const HtmlNode* element, const SelectorList& selector);

// How deep below the document selection and element texts look; deeper nodes are skipped.
inline constexpr size_t kMaxTreeDepth = 8192;

// Every descendant of `scope` (not `scope` itself) that matches, in document order.
std::vector<const HtmlNode*> select_all(const HtmlNode* scope, const SelectorList& selector);
// The first of them, or nullptr.
const HtmlNode* select_first(const HtmlNode* scope, const SelectorList& selector);

// All text below the node in document order, Unicode white space trimmed at both ends.
std::string element_text(const HtmlNode* node);

// The texts of every element of a document, gathered in one walk: element_text of each
// element without walking its subtree again (nested elements share one copy of the text).
class DocumentTexts {
 public:
  explicit DocumentTexts(const HtmlNode* root);
  // As element_text gives it; empty for a node outside the document.
  std::string_view text(const HtmlNode* element) const;

 private:
  std::string all_;  // every text node in document order
  std::unordered_map<const HtmlNode*, std::pair<size_t, size_t>> ranges_;  // element -> [begin, end) in all_
};

}  // namespace vo::vornpilot
