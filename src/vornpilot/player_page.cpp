/*
 * Reads the companion site's pages by finding known labels and shapes in the parsed tree and
 * turning the text near them into panel and marker fields. `parse_companion_page` bounds the page
 * and builds the tree, which `read_player_page` or `read_map_page` then walks; on the map path the
 * raw text is searched for the disabled phrase before any parsing. Both readers share one set of
 * parsed selectors and the document's own texts, and leave a field unset when its anchor is not
 * found. Numbers found on a page go through `read_page_number_exact`, so they follow one form.
 */
#include "src/vornpilot/player_page.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "core/regex.h"
#include "core/text.h"
#include "src/vornpilot/selector.h"

namespace vo::vornpilot {

namespace {

// The page's fixed selectors, parsed once.
struct Selectors {
  // Each result is dereferenced untested, so a selector added here must be one that
  // `parse_selector` accepts.
  SelectorList h1 = *parse_selector("h1");
  SelectorList span = *parse_selector("span");
  SelectorList value_span = *parse_selector("span.font-medium");
  SelectorList headings = *parse_selector("h2, h3");
  SelectorList li = *parse_selector("li");
  SelectorList svg = *parse_selector("svg");
  SelectorList svg_text = *parse_selector("svg text");
  SelectorList polygon = *parse_selector("polygon");
};
// Built on the first call and constant afterwards; the language makes the initialisation of a
// local static thread-safe.
const Selectors& selectors() {
  static const Selectors s;
  return s;
}

// Groups 1 and 2 are the offsets and group 3 the optional rotation: "translate(12.5, -3)
// rotate(90)" gives 12.5, -3 and 90. The groups also let through shapes such as "1.2.3", which the
// number reader then turns down.
const core::Regex& marker_transform_re() {
  static const core::Regex re(R"(translate\(\s*(-?[\d.]+)[ ,]+(-?[\d.]+)\s*\)(?:\s*rotate\(\s*(-?[\d.]+)\s*\))?)");
  return re;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// Folds only `a`; `b` must already be lower case, as the literals passed below are.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

// `labelled_value`: the value span beside the first span that holds exactly the label.
// A parent already searched in vain is not searched again: a page of many label spans in
// one parent would otherwise cost the square of their number.
std::optional<std::string> labelled_value(const std::vector<const HtmlNode*>& spans, const DocumentTexts& texts,
                                          std::string_view label) {
  std::unordered_set<const HtmlNode*> searched;
  for (const HtmlNode* span : spans) {
    if (texts.text(span) != label) continue;
    const HtmlNode* parent = parent_element(span);
    if (parent == nullptr) return std::nullopt;
    if (!searched.insert(parent).second) continue;
    // When the label's parent holds no value span, the loop goes on to the next span with the same
    // label, so the same word used elsewhere on the page does not hide the figure.
    if (const HtmlNode* value = select_first(parent, selectors().value_span)) return std::string(texts.text(value));
  }
  return std::nullopt;
}

// The offsets in `m` index into `text`, so both must come from the same search. A group that took
// no part is absent, not zero.
std::optional<double> group_number(std::string_view text, const core::RegexMatch& m, uint32_t group) {
  if (!m.matched(group)) return std::nullopt;
  return read_page_number_exact(text.substr(m.begin(group), m.end(group) - m.begin(group)));
}

}  // namespace

// Checks the whole form by hand before converting, so trailing characters fail instead of being
// ignored: "5.", ".5" and "1e3" read; "", ".", "1e" and "5 " do not.
std::optional<double> read_page_number_exact(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  // `from_chars` takes no leading "+", so the sign is removed here and applied at the end. Only
  // one is removed: "--5" fails on its second sign.
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (iequals(s, "inf") || iequals(s, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // A result that is present may still be infinite or NaN; a caller that needs a finite number
  // must test for it.
  if (iequals(s, "nan")) return std::numeric_limits<double>::quiet_NaN();
  size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < s.size() && digit(s[i])) ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && digit(s[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  double value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Past the range of a double: infinity for a large value, zero for a tiny one.
    size_t e = s.find_first_of("eE");
    // `from_chars` leaves `value` unchanged on this error, so the side is chosen from the text.
    // With an exponent its sign decides: "1e-400" gives 0 and "1e400" infinity. Without one, a
    // whole part of nothing but zeros means tiny.
    bool tiny = e != std::string_view::npos ? (e + 1 < s.size() && s[e + 1] == '-')
                                             : s.find_first_not_of("0.") == std::string_view::npos ||
                                                   s.substr(0, s.find('.')).find_first_not_of('0') == std::string_view::npos;
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc() || ptr != s.data() + s.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// Commas go wherever they stand: "1,234.5" gives 1234.5, and "1,5" gives 15. White space inside
// the text stays and makes the read fail.
std::optional<double> parse_page_number(std::string_view text) {
  std::string cleaned;
  for (char c : core::trim_white_space(text)) {
    if (c != ',') cleaned += c;
  }
  return read_page_number_exact(cleaned);
}

// "80 / 100" gives current 80 and max 100, each half being trimmed by itself. The halves fail
// separately, so "? / 100" still has its max, and `raw` keeps the text in either case.
dino::DinoStat parse_stat_text(std::string_view text) {
  dino::DinoStat stat;
  stat.raw = std::string(text);
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) {
    stat.current = parse_page_number(text);
    return stat;
  }
  stat.current = parse_page_number(text.substr(0, slash));
  std::string_view rest = text.substr(slash + 1);
  // Without a second slash `find` returns npos and the whole rest is taken; with one, what follows
  // it is ignored.
  stat.max = parse_page_number(rest.substr(0, rest.find('/')));
  return stat;
}

// A piece that does not read is dropped without a trace: "0 0 x 600" gives three numbers, so the
// caller must check the count.
std::vector<double> parse_view_box(std::string_view text) {
  std::vector<double> out;
  auto bytes = reinterpret_cast<const uint8_t*>(text.data());
  // ICU's U8_NEXT works with int32_t offsets, so longer text is cut to what they can hold.
  int32_t length = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
  int32_t i = 0, piece_start = 0;
  auto flush = [&](int32_t end) {
    if (end > piece_start) {
      if (auto n = read_page_number_exact(text.substr(piece_start, end - piece_start))) out.push_back(*n);
    }
  };
  while (i < length) {
    int32_t at = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // `c` is negative for ill-formed UTF-8; those bytes stay in the piece, which then does not
    // read. The piece ends at `at`, before the white space, and the next begins at `i`, after it.
    if (c >= 0 && u_isUWhiteSpace(c)) {
      flush(at);
      piece_start = i;
    }
  }
  flush(length);
  return out;
}

bool page_is_logged_in(std::string_view page) {
  return page.find("/api/player/logout") != std::string_view::npos || page.find("personaName") != std::string_view::npos;
}

std::expected<std::unique_ptr<HtmlDocument>, std::string> parse_companion_page(std::string_view page) {
  auto doc = std::make_unique<HtmlDocument>(within_nesting(page, kMaxPageNesting));
  // Too deep a page is only cut short, but an incomplete tree is a failure; otherwise its lost
  // parts would pass for fields the page does not show.
  if (!doc->complete()) return std::unexpected(std::string(kPageTooLarge));
  return doc;
}

// The spans are collected once and serve both the online scan and the four labels. Texts are
// copied into the panel as strings, so it does not depend on the page staying alive.
dino::DinoPanel read_player_page(const HtmlDocument& page, const SpeciesLookup& lookup) {
  dino::DinoPanel out;
  const HtmlNode* root = page.root();
  const Selectors& s = selectors();
  const DocumentTexts& texts = page.texts();

  if (const HtmlNode* h1 = select_first(root, s.h1)) {
    std::string name(texts.text(h1));
    if (!name.empty()) out.dino_name = std::move(name);
  }
  const std::vector<const HtmlNode*> spans = select_all(root, s.span);
  for (const HtmlNode* span : spans) {
    std::string_view text = texts.text(span);
    if (text == "Offline" || text == "Online") {
      out.online = text == "Online";
      break;
    }
  }
  out.growth = labelled_value(spans, texts, "Growth");
  if (out.growth) {
    // `growth` keeps the text as found; only this view is trimmed and stripped, so "75.5%" gives
    // growth_pct 75.5.
    std::string_view g = core::trim_white_space(*out.growth);
    while (!g.empty() && g.back() == '%') g.remove_suffix(1);
    out.growth_pct = read_page_number_exact(g);
  }
  if (auto v = labelled_value(spans, texts, "Health")) out.health = parse_stat_text(*v);
  if (auto v = labelled_value(spans, texts, "Hunger")) out.hunger = parse_stat_text(*v);
  if (auto v = labelled_value(spans, texts, "Thirst")) out.thirst = parse_stat_text(*v);

  // Only the first heading with this exact title counts. The quests are the list items under the
  // heading's own parent, in page order.
  for (const HtmlNode* heading : select_all(root, s.headings)) {
    if (texts.text(heading) != "Prime progress") continue;
    if (const HtmlNode* parent = parent_element(heading)) {
      for (const HtmlNode* item : select_all(parent, s.li)) {
        dino::PanelQuest quest;
        quest.text = std::string(texts.text(item));
        if (const HtmlNode* icon = select_first(item, s.svg)) {
          auto cls = attribute(icon, "class");
          // Completion shows only in the class of the item's first icon; an icon without a class
          // attribute counts as not completed.
          quest.completed = cls && cls->find("lucide-check") != std::string_view::npos;
        }
        out.prime_quests.push_back(std::move(quest));
      }
    }
    break;
  }

  // `lookup` is tested because calling an empty std::function throws. The name must have been read
  // by now.
  if (out.dino_name && lookup) {
    if (auto figures = lookup(*out.dino_name)) {
      out.weight_kg = (*figures)[0];
      out.bite_force = (*figures)[1];
      out.sprint_kmh = (*figures)[2];
    }
  }
  return out;
}

std::expected<dino::DinoPanel, std::string> parse_companion_player_page(std::string_view page,
                                                                        const SpeciesLookup& lookup) {
  auto doc = parse_companion_page(page);
  if (!doc) return std::unexpected(doc.error());
  return read_player_page(**doc, lookup);
}

bool map_is_disabled(std::string_view page) {
  // An ASCII-only case folding is enough to find an ASCII phrase.
  constexpr std::string_view phrase = "map is disabled";
  // Only the page's character is folded, so the phrase must stay in lower case.
  auto folded_equal = [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; };
  return std::search(page.begin(), page.end(), phrase.begin(), phrase.end(), folded_equal) != page.end();
}

// Starts from the svg text "You": a polygon under the same parent carries the marker's position,
// and an enclosing svg carries the box that position is measured in. Without the label the result
// stays empty.
dino::PanelMap read_map_page(const HtmlDocument& page) {
  dino::PanelMap out;
  const Selectors& s = selectors();
  const DocumentTexts& texts = page.texts();
  const HtmlNode* you = nullptr;
  for (const HtmlNode* text : select_all(page.root(), s.svg_text)) {
    if (texts.text(text) == "You") {
      you = text;
      break;
    }
  }
  if (you == nullptr) return out;
  const HtmlNode* parent = parent_element(you);
  if (parent == nullptr) return out;

  if (const HtmlNode* polygon = select_first(parent, s.polygon)) {
    if (auto transform = attribute(polygon, "transform")) {
      std::string_view t = *transform;
      core::RegexMatch m(marker_transform_re());
      if (core::valid_utf8(t) && marker_transform_re().find(t, 0, m)) {
        out.x = group_number(t, m, 1);
        out.y = group_number(t, m, 2);
        out.heading_deg = group_number(t, m, 3);
      }
    }
  }
  // Stops at the nearest svg above the label's parent even if its viewBox is missing or does not
  // hold four numbers, since an outer svg may use another coordinate system.
  for (const HtmlNode* up = parent_element(parent); up != nullptr; up = parent_element(up)) {
    if (!matches(up, s.svg)) continue;
    if (auto vb = attribute(up, "viewBox")) {
      auto numbers = parse_view_box(*vb);
      if (numbers.size() == 4) out.view_box = std::array{numbers[0], numbers[1], numbers[2], numbers[3]};
    }
    break;
  }
  if (out.x && out.y && out.view_box) {
    const auto& vb = *out.view_box;
    // The box is left, top, width, height; a zero size would divide by zero, so the percentages
    // then stay absent while x and y remain. With x = 150 and the box "100 0 200 400", pct_x is
    // (150 - 100) / 200 * 100 = 25. Nothing is clamped: a marker outside the box falls below 0 or
    // above 100.
    if (vb[2] != 0 && vb[3] != 0) {
      out.pct_x = (*out.x - vb[0]) / vb[2] * 100;
      out.pct_y = (*out.y - vb[1]) / vb[3] * 100;
    }
  }
  return out;
}

std::expected<dino::PanelMap, std::string> parse_companion_map_svg(std::string_view page) {
  // Tested first, so a disabled map is reported even on a page that would be too large to parse.
  if (map_is_disabled(page)) return dino::PanelMap{.map_disabled = true};
  auto doc = parse_companion_page(page);
  if (!doc) return std::unexpected(doc.error());
  return read_map_page(**doc);
}

}  // namespace vo::vornpilot
