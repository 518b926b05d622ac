#include "src/vornpilot/selector.h"

#include <gumbo.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>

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

// element_name(node) == type (lower case), without building the name.
bool element_named(const HtmlNode* node, std::string_view type) {
  const GumboElement& e = node->v.element;
  if (e.tag != GUMBO_TAG_UNKNOWN) return std::string_view(gumbo_normalized_tagname(e.tag)) == type;
  GumboStringPiece piece = e.original_tag;
  gumbo_tag_from_original_text(&piece);
  return iequals(std::string_view(piece.data, piece.length), type);
}

bool matches_simple(const HtmlNode* node, const SimpleSelector& simple) {
  if (!is_element(node)) return false;
  if (!simple.type.empty() && !element_named(node, simple.type)) return false;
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
// `leave` is called for each visited element once its visited descendants are done.
template <class Visit, class Leave>
void walk_descendants(const HtmlNode* scope, Visit visit, Leave leave) {
  struct Frame {
    const GumboVector* children;
    unsigned index;
    const HtmlNode* element;  // whose children these are; nullptr for the scope
  };
  size_t scope_depth = depth_of(scope);
  if (scope_depth >= kMaxTreeDepth) return;
  const size_t max_frames = kMaxTreeDepth - scope_depth;
  std::vector<Frame> stack;
  if (auto c = children_of(scope)) stack.push_back({c, 0, nullptr});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.index >= top.children->length) {
      const HtmlNode* done = top.element;
      stack.pop_back();
      if (done != nullptr) leave(done);
      continue;
    }
    auto child = static_cast<const HtmlNode*>(top.children->data[top.index++]);
    if (!visit(child)) return;
    auto c = children_of(child);
    if (c == nullptr) continue;
    if (stack.size() >= max_frames) {
      leave(child);
    } else {
      stack.push_back({c, 0, child});
    }
  }
}

template <class Visit>
void walk_descendants(const HtmlNode* scope, Visit visit) {
  walk_descendants(scope, visit, [](const HtmlNode*) {});
}

bool text_node(const HtmlNode* n) {
  return n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA;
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

// The memory of one parse: gumbo's blocks are cut from large chunks and all freed at once
// when the document goes (a block gumbo gives back is not reused), which spares a heap call
// per node, and gumbo's own tree teardown, which recurses once per level of the tree. When
// the blocks would pass the budget the parse is left through `escape`.
struct ParseArena {
  static constexpr size_t kChunk = size_t{1} << 20;
  static constexpr size_t kAlign = alignof(std::max_align_t);
  // Each chunk starts with the link to the one made before it.
  struct alignas(kAlign) Chunk {
    Chunk* previous;
  };

  explicit ParseArena(size_t budget_bytes) : budget(budget_bytes) {}
  ParseArena(const ParseArena&) = delete;
  ParseArena& operator=(const ParseArena&) = delete;
  ~ParseArena() { free_all(); }

  void free_all() {
    while (last != nullptr) {
      Chunk* previous = last->previous;
      std::free(last);
      last = previous;
    }
    next = end = nullptr;
  }

  size_t budget;
  size_t used = 0;
  Chunk* last = nullptr;
  char* next = nullptr;  // the free rest of the current chunk
  char* end = nullptr;
  std::jmp_buf* escape = nullptr;
};

namespace {

void* arena_allocate(void* userdata, size_t size) {
  auto* arena = static_cast<ParseArena*>(userdata);
  using Chunk = ParseArena::Chunk;
  const size_t room = arena->budget - arena->used;
  if (size > room || room - size < ParseArena::kAlign) std::longjmp(*arena->escape, 1);
  size = (size + ParseArena::kAlign - 1) & ~(ParseArena::kAlign - 1);
  arena->used += size;
  if (size <= static_cast<size_t>(arena->end - arena->next)) {
    void* block = arena->next;
    arena->next += size;
    return block;
  }
  // A block of a quarter chunk or more gets a chunk of its own; the current one goes on.
  const bool own = size >= ParseArena::kChunk / 4;
  auto* chunk = static_cast<Chunk*>(std::malloc(sizeof(Chunk) + (own ? size : ParseArena::kChunk)));
  if (chunk == nullptr) std::longjmp(*arena->escape, 1);
  chunk->previous = arena->last;
  arena->last = chunk;
  char* block = reinterpret_cast<char*>(chunk + 1);
  if (!own) {
    arena->next = block + size;
    arena->end = block + ParseArena::kChunk;
  }
  return block;
}

void arena_deallocate(void*, void*) {}

// The parser's default keeps every parse error with a copy of the open-element stack: a page
// of thousands of unclosed elements then needs gigabytes. Nothing reads the errors.
// No object with a destructor may live in this frame: the allocator leaves it by longjmp.
GumboOutput* parse_in(ParseArena* arena, const char* text, size_t size) {
  std::jmp_buf escape;
  arena->escape = &escape;
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  options.allocator = arena_allocate;
  options.deallocator = arena_deallocate;
  options.userdata = arena;
  if (setjmp(escape) != 0) return nullptr;
  return gumbo_parse_with_options(&options, text, size);
}

}  // namespace

size_t parse_budget(size_t text_size) {
  // A dense page's tree takes about 30 times its size, a page of text and markup about 10.
  constexpr size_t kBase = size_t{64} << 20;
  constexpr size_t kPerByte = 32;
  return text_size > (SIZE_MAX - kBase) / kPerByte ? SIZE_MAX : kBase + text_size * kPerByte;
}

HtmlDocument::HtmlDocument(std::string_view html) : HtmlDocument(html, parse_budget(html.size())) {}

HtmlDocument::HtmlDocument(std::string_view html, size_t budget_bytes)
    : text_(html), arena_(std::make_unique<ParseArena>(budget_bytes)) {
  output_ = parse_in(arena_.get(), text_.data(), text_.size());
  arena_->escape = nullptr;
  if (output_ == nullptr) arena_->free_all();
}

// The arena frees the tree.
HtmlDocument::~HtmlDocument() = default;

const HtmlNode* HtmlDocument::root() const { return output_ != nullptr ? output_->document : nullptr; }

const DocumentTexts& HtmlDocument::texts() const {
  if (texts_ == nullptr) texts_ = std::make_unique<DocumentTexts>(root());
  return *texts_;
}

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
    if (text_node(n)) text += n->v.text.text;
    return true;
  });
  return std::string(core::trim_white_space(text));
}

namespace {

bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool one_of(std::string_view lowered, std::initializer_list<std::string_view> names) {
  return std::ranges::find(names, lowered) != names.end();
}
bool foreign_root(std::string_view lowered) { return lowered == "svg" || lowered == "math"; }

// A tag name in lower case, for the short names the scan asks about; a longer one is none of them.
struct ShortName {
  char bytes[12];
  size_t size = 0;
  explicit ShortName(std::string_view name) {
    if (name.size() > sizeof bytes) return;
    for (char c : name) bytes[size++] = lower(c);
  }
  std::string_view view() const { return {bytes, size}; }
};
// Elements that never hold others.
bool void_element(std::string_view name) {
  return one_of(name, {"area", "base", "br", "col", "embed", "hr", "img", "image", "input", "link", "meta", "param",
                       "source", "track", "wbr", "keygen", "basefont", "bgsound", "frame"});
}
// Elements that a sibling of their kind closes, and the document's own three: they nest in
// themselves only through some other element, which is counted.
bool implicitly_closed(std::string_view name) {
  return one_of(name, {"li", "p", "dt", "dd", "option", "tr", "td", "th", "tbody", "thead", "tfoot", "caption",
                       "colgroup", "rb", "rp", "rt", "rtc", "html", "head", "body"});
}
// Elements whose content is text up to their end tag.
bool text_only(std::string_view name) { return one_of(name, {"script", "style", "textarea", "title"}); }

// Where "</name" next begins (any case), or npos.
size_t find_end_tag(std::string_view html, size_t from, std::string_view name) {
  for (size_t i = html.find("</", from); i != std::string_view::npos; i = html.find("</", i + 2)) {
    if (iequals(html.substr(i + 2, name.size()), name)) return i;
  }
  return std::string_view::npos;
}

// Past the ">" that ends the tag whose name ends at `i`, attribute values in quotes skipped;
// npos when the text ends first.
size_t tag_end(std::string_view html, size_t i, bool& self_closing) {
  self_closing = false;
  while (i < html.size()) {
    char c = html[i];
    if (c == '>') return i + 1;
    if (c == '/' && i + 1 < html.size() && html[i + 1] == '>') {
      self_closing = true;
      return i + 2;
    }
    if (c == '=') {
      ++i;
      while (i < html.size() && ascii_space(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        size_t close = html.find(html[i], i + 1);
        if (close == std::string_view::npos) return close;
        i = close + 1;
      }
      continue;
    }
    ++i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string_view within_nesting(std::string_view html, size_t max_depth) {
  constexpr auto npos = std::string_view::npos;
  std::vector<std::string_view> open;  // the names of the counted elements not yet closed, innermost last
  size_t foreign = 0;             // svg and math elements among them
  size_t i = 0;
  while ((i = html.find('<', i)) != npos) {
    const size_t at = i;
    std::string_view rest = html.substr(at);
    if (rest.starts_with("<!--")) {
      size_t close = html.find("-->", at + 4);
      if (close == npos) return html;
      i = close + 3;
      continue;
    }
    if (rest.starts_with("<!") || rest.starts_with("<?")) {
      i = html.find('>', at);
      if (i == npos) return html;
      continue;
    }
    const bool end_tag = rest.starts_with("</");
    size_t name_start = at + (end_tag ? 2 : 1);
    if (name_start >= html.size() || !ascii_alpha(html[name_start])) {
      i = at + 1;
      continue;
    }
    size_t name_end = name_start;
    while (name_end < html.size() && !ascii_space(html[name_end]) && html[name_end] != '/' && html[name_end] != '>') {
      ++name_end;
    }
    const std::string_view name = html.substr(name_start, name_end - name_start);
    const ShortName short_name(name);
    const std::string_view lowered = short_name.view();
    bool self_closing = false;
    i = tag_end(html, name_end, self_closing);
    if (i == npos) return html;  // a tag the text cuts off is dropped by the parser anyway
    if (end_tag) {
      // Only an end tag that closes the innermost counted element lowers the count: the
      // parser ignores many others, and a count that falls too soon would not bound anything.
      if (!open.empty() && iequals(open.back(), name)) {
        if (foreign_root(lowered)) --foreign;
        open.pop_back();
      }
      continue;
    }
    if (foreign == 0) {
      if (lowered == "plaintext") return html;
      if (void_element(lowered) || implicitly_closed(lowered)) continue;
      if (text_only(lowered)) {
        i = find_end_tag(html, i, lowered);
        if (i == npos) return html;
        continue;
      }
      if (self_closing && foreign_root(lowered)) continue;
    } else if (self_closing) {
      continue;
    }
    if (open.size() >= max_depth) return html.substr(0, at);
    if (foreign_root(lowered)) ++foreign;
    open.push_back(name);
  }
  return html;
}

DocumentTexts::DocumentTexts(const HtmlNode* root) {
  if (root == nullptr) return;
  walk_descendants(
      root,
      [&](const HtmlNode* n) {
        if (text_node(n)) {
          all_ += n->v.text.text;
        } else if (is_element(n)) {
          ranges_[n] = {all_.size(), all_.size()};
        }
        return true;
      },
      [&](const HtmlNode* element) { ranges_[element].second = all_.size(); });
}

std::string_view DocumentTexts::text(const HtmlNode* element) const {
  auto it = ranges_.find(element);
  if (it == ranges_.end()) return {};
  auto [begin, end] = it->second;
  return core::trim_white_space(std::string_view(all_).substr(begin, end - begin));
}

}  // namespace vo::vornpilot
