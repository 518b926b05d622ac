#include "src/vornpilot/selector.h"

#include <gumbo.h>

#include <algorithm>

#include "core/text.h"

namespace vo::vornpilot {

namespace {

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool ident_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), lower);
  return out;
}
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

std::optional<SimpleSelector> parse_compound(std::string_view s) {
  SimpleSelector out;
  size_t i = 0;
  if (i < s.size() && s[i] == '*') {
    ++i;
  } else {
    while (i < s.size() && ident_char(s[i])) ++i;
    out.type = lower_ascii(s.substr(0, i));
  }
  while (i < s.size()) {
    if (s[i] != '.') return std::nullopt;
    size_t start = ++i;
    while (i < s.size() && ident_char(s[i])) ++i;
    if (i == start) return std::nullopt;
    out.classes.emplace_back(s.substr(start, i - start));
  }
  if (s.empty()) return std::nullopt;
  return out;
}

std::optional<ComplexSelector> parse_complex(std::string_view s) {
  ComplexSelector out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && ascii_space(s[i])) ++i;
    size_t start = i;
    while (i < s.size() && !ascii_space(s[i])) ++i;
    if (i == start) break;
    auto compound = parse_compound(s.substr(start, i - start));
    if (!compound) return std::nullopt;
    out.push_back(std::move(*compound));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool has_class(const HtmlNode* node, std::string_view wanted) {
  auto value = attribute(node, "class");
  if (!value) return false;
  std::string_view v = *value;
  size_t i = 0;
  while (i < v.size()) {
    while (i < v.size() && ascii_space(v[i])) ++i;
    size_t start = i;
    while (i < v.size() && !ascii_space(v[i])) ++i;
    if (i > start && v.substr(start, i - start) == wanted) return true;
  }
  return false;
}

bool matches_simple(const HtmlNode* node, const SimpleSelector& simple) {
  if (!is_element(node)) return false;
  if (!simple.type.empty() && element_name(node) != simple.type) return false;
  return std::ranges::all_of(simple.classes, [&](const std::string& c) { return has_class(node, c); });
}

bool matches_complex(const HtmlNode* node, const ComplexSelector& complex) {
  if (complex.empty() || !matches_simple(node, complex.back())) return false;
  // Greedy climb: the nearest ancestor that matches each earlier compound is as good as any
  // farther one for a chain of descendant combinators.
  size_t next = complex.size() - 1;
  for (const HtmlNode* up = parent_element(node); up != nullptr && next > 0; up = parent_element(up)) {
    if (matches_simple(up, complex[next - 1])) --next;
  }
  return next == 0;
}

const GumboVector* children_of(const HtmlNode* node) {
  if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) return &node->v.element.children;
  if (node->type == GUMBO_NODE_DOCUMENT) return &node->v.document.children;
  return nullptr;
}

size_t depth_of(const HtmlNode* node) {
  size_t depth = 0;
  for (const HtmlNode* up = node->parent; up != nullptr; up = up->parent) ++depth;
  return depth;
}

// Document order without recursion, so a deeply nested page cannot exhaust the stack. Nodes
// deeper than kMaxTreeDepth below the document are not visited: a page of endless unclosed
// elements would otherwise make every text and selection cost grow with the square of its size.
template <class Visit>
void walk_descendants(const HtmlNode* scope, Visit visit) {
  struct Frame {
    const GumboVector* children;
    unsigned index;
  };
  size_t scope_depth = depth_of(scope);
  if (scope_depth >= kMaxTreeDepth) return;
  const size_t max_frames = kMaxTreeDepth - scope_depth;
  std::vector<Frame> stack;
  if (auto c = children_of(scope)) stack.push_back({c, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.index >= top.children->length) {
      stack.pop_back();
      continue;
    }
    auto child = static_cast<const HtmlNode*>(top.children->data[top.index++]);
    if (!visit(child)) return;
    if (stack.size() >= max_frames) continue;
    if (auto c = children_of(child)) stack.push_back({c, 0});
  }
}

}  // namespace

std::optional<SelectorList> parse_selector(std::string_view text) {
  SelectorList out;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    auto piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    auto complex = parse_complex(piece);
    if (!complex) return std::nullopt;
    out.push_back(std::move(*complex));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

namespace {

// The parser's default keeps every parse error with a copy of the open-element stack: a page
// of thousands of unclosed elements then needs gigabytes. Nothing reads the errors.
const GumboOptions* parse_options() {
  static const GumboOptions options = [] {
    GumboOptions o = kGumboDefaultOptions;
    o.max_errors = 0;
    return o;
  }();
  return &options;
}

}  // namespace

HtmlDocument::HtmlDocument(std::string_view html) : text_(html) {
  output_ = gumbo_parse_with_options(parse_options(), text_.data(), text_.size());
}

HtmlDocument::~HtmlDocument() {
  if (output_ != nullptr) gumbo_destroy_output(parse_options(), output_);
}

const HtmlNode* HtmlDocument::root() const { return output_ != nullptr ? output_->document : nullptr; }

bool is_element(const HtmlNode* node) {
  return node != nullptr && (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE);
}

std::string element_name(const HtmlNode* node) {
  if (!is_element(node)) return {};
  const GumboElement& e = node->v.element;
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  GumboStringPiece piece = e.original_tag;
  gumbo_tag_from_original_text(&piece);
  return lower_ascii(std::string_view(piece.data, piece.length));
}

const HtmlNode* parent_element(const HtmlNode* node) {
  if (node == nullptr) return nullptr;
  const HtmlNode* parent = node->parent;
  return is_element(parent) ? parent : nullptr;
}

std::optional<std::string_view> attribute(const HtmlNode* node, std::string_view name) {
  if (!is_element(node)) return std::nullopt;
  const GumboVector& attrs = node->v.element.attributes;
  for (unsigned i = 0; i < attrs.length; ++i) {
    auto attr = static_cast<const GumboAttribute*>(attrs.data[i]);
    if (iequals(attr->name, name)) return std::string_view(attr->value);
  }
  return std::nullopt;
}

bool matches(const HtmlNode* element, const SelectorList& selector) {
  return std::ranges::any_of(selector, [&](const ComplexSelector& c) { return matches_complex(element, c); });
}

std::vector<const HtmlNode*> select_all(const HtmlNode* scope, const SelectorList& selector) {
  std::vector<const HtmlNode*> out;
  if (scope == nullptr) return out;
  walk_descendants(scope, [&](const HtmlNode* n) {
    if (matches(n, selector)) out.push_back(n);
    return true;
  });
  return out;
}

const HtmlNode* select_first(const HtmlNode* scope, const SelectorList& selector) {
  const HtmlNode* found = nullptr;
  if (scope == nullptr) return found;
  walk_descendants(scope, [&](const HtmlNode* n) {
    if (matches(n, selector)) found = n;
    return found == nullptr;
  });
  return found;
}

std::string element_text(const HtmlNode* node) {
  std::string text;
  if (node == nullptr) return text;
  walk_descendants(node, [&](const HtmlNode* n) {
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA) {
      text += n->v.text.text;
    }
    return true;
  });
  return std::string(core::trim_white_space(text));
}

}  // namespace vo::vornpilot
