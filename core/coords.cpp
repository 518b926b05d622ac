#include "core/coords.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/regex.h"

namespace vo::core {
namespace {

constexpr size_t kMaxChars = 4096;
constexpr double kMaxAbs = 2'000'000.0;

constexpr std::string_view kUsNumber = R"([-+]?(?:\d{1,3}(?:,\d{3})+|\d+)(?:\.\d+)?)";
constexpr std::string_view kEuNumber = R"([-+]?(?:\d{1,3}(?:\.\d{3})+|\d+)(?:,\d+)?)";

// The labelled position is, as one pattern,
//   (?is)lat\s*[:=]\s*(N).*?long\s*[:=]\s*(N)(?:.*?alt\s*[:=]\s*(N))?
// with N the "us" number. Run as one search, the lazy run after the latitude is retried from
// every latitude label to the end of the text, which is quadratic on a hostile clipboard.
// (The white space runs are possessive: what follows them is never white space, so giving
// back a character could not help and would only cost a step per character.)
// It is run in two searches that give the same match: the latitude part, then the rest from
// the end of the latitude number. That split is exact because a label never starts inside a
// number or inside the labelled part before it, so the leftmost latitude label either leads
// to the match or no later one does (each later one ends further right and sees fewer
// longitude labels), and the number each part takes is the same whatever follows it.
struct Patterns {
  Regex us{kUsNumber};
  Regex eu{kEuNumber};
  Regex us_here{kUsNumber, {.anchored = true}};
  Regex eu_here{kEuNumber, {.anchored = true}};
  Regex latitude{"(?i)lat\\s*+[:=]\\s*+(" + std::string(kUsNumber) + ")"};
  Regex longitude_altitude{"(?is)long\\s*+[:=]\\s*+(" + std::string(kUsNumber) + ")(?:.*?alt\\s*+[:=]\\s*+(" +
                             std::string(kUsNumber) + "))?"};
};

const Patterns& patterns() {
  static const Patterns compiled;
  return compiled;
}

// Searches from `start`; the text was checked to be valid UTF-8 beforehand.
// A match error (for instance a hit resource limit) counts as no match.
bool search(const Regex& p, RegexMatch& m, std::string_view text, size_t start) { return p.find(text, start, m); }

// Counts Unicode scalar values; nullopt when the text is not valid UTF-8.
std::optional<size_t> count_scalars(std::string_view s) {
  size_t count = 0;
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {  // the common case, kept out of the decoding below
      ++i;
      ++count;
      continue;
    }
    size_t len;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return std::nullopt;
    }
    if (i + len > s.size()) return std::nullopt;
    for (size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr uint32_t kMinForLength[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinForLength[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    i += len;
    ++count;
  }
  return count;
}

// [+-]?[0-9]+(\.[0-9]+)? read as a double; anything else fails.
std::optional<double> read_plain_decimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  size_t i = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == 0) return std::nullopt;
  if (i < s.size()) {
    if (s[i] != '.') return std::nullopt;
    size_t j = i + 1;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    if (j == i + 1 || j != s.size()) return std::nullopt;
  }
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    // Too many digits for a double: a non-zero whole part overflows, a fraction underflows.
    bool whole_nonzero = s.substr(0, i).find_first_not_of('0') != std::string_view::npos;
    value = whole_nonzero ? HUGE_VAL : 0.0;
  } else if (ec != std::errc() || end != s.data() + s.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

using Reader = std::optional<double> (*)(std::string_view);

bool plausible(const std::vector<double>& v) {
  if (v.size() < 2) return false;
  for (double x : v)
    if (std::fabs(x) > kMaxAbs) return false;
  double a = std::fabs(v[0]);
  double b = std::fabs(v[1]);
  if (a < 1000.0 && b < 1000.0) return false;
  auto whole = [](double x) { return std::trunc(x) == x; };
  if (a <= 10'000.0 && b <= 10'000.0 && whole(v[0]) && whole(v[1])) return false;
  return true;
}

WorldPosition to_position(const std::vector<double>& v) { return {v[0], v[1], v.size() > 2 ? v[2] : 0.0}; }

// Outcome of the labelled reading: a position, a text that is not labelled (or whose
// values are implausible), or a labelled text whose latitude or longitude cannot be read.
enum class LabelledOutcome { Accepted, NotApplicable, Unreadable };

LabelledOutcome read_labelled(std::string_view text, WorldPosition& out) {
  const auto& ps = patterns();
  RegexMatch m(ps.longitude_altitude);  // the larger of the two: whole match and two groups
  if (!search(ps.latitude, m, text, 0)) return LabelledOutcome::NotApplicable;
  const std::string_view latitude = m.text(text, 1);
  if (!search(ps.longitude_altitude, m, text, m.end(1))) return LabelledOutcome::NotApplicable;
  const uint32_t pairs = m.groups();

  std::vector<double> values;
  auto latitude_value = parse_number_dot_decimal(latitude);
  // Dropping the latitude or longitude would move the next value onto its axis.
  if (!latitude_value) return LabelledOutcome::Unreadable;
  values.push_back(*latitude_value);
  for (uint32_t group = 1; group <= 2 && group < pairs; ++group) {
    if (!m.matched(group)) continue;  // the altitude group did not take part
    auto value = parse_number_dot_decimal(m.text(text, group));
    if (value) {
      values.push_back(*value);
    } else if (group == 1) {
      return LabelledOutcome::Unreadable;
    }
  }
  if (!plausible(values)) return LabelledOutcome::NotApplicable;
  out = to_position(values);
  return LabelledOutcome::Accepted;
}

bool number_start(unsigned char c) { return c == '+' || c == '-' || (c >= '0' && c <= '9'); }

// The leftmost match of a number pattern at or after `start`, the same as one unanchored
// search but quicker: a number starts with a sign or a digit, and the only ASCII digits are
// 0-9, so other ASCII characters are skipped here and ASCII candidates are tried in place.
// A non-ASCII character may be a digit of another script; the engine searches on from it.
bool find_number(const Regex& anywhere, const Regex& here, RegexMatch& m, std::string_view text, size_t start) {
  for (size_t i = start; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) return search(anywhere, m, text, i);
    if (number_start(c) && search(here, m, text, i)) return true;
  }
  return false;
}

// A number match holds only signs, separators and digits: a byte outside ASCII is a digit of
// another script, which neither reader accepts.
bool ascii_only(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::vector<double> read_numbers(std::string_view text, const Regex& anywhere, const Regex& here,
                                 Reader reader) {
  std::vector<double> values;
  RegexMatch m(anywhere);
  size_t start = 0;
  while (values.size() < 3 && start <= text.size() && find_number(anywhere, here, m, text, start)) {
    auto match = m.text(text, 0);
    if (ascii_only(match))
      if (auto v = reader(match)) values.push_back(*v);
    start = m.end(0) > m.begin(0) ? m.end(0) : m.end(0) + 1;  // the patterns never match empty; guard anyway
  }
  return values;
}

}  // namespace

NumberStyle number_style_from_setting(std::string_view value) {
  if (value == "us") return NumberStyle::Us;
  if (value == "eu") return NumberStyle::Eu;
  return NumberStyle::Auto;
}

std::string normalize_dashes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // Every replaced character starts with the byte 0xE2 or 0xC2: copy the runs between in one go.
    size_t run = i;
    while (run < text.size() && text[run] != '\xE2' && text[run] != '\xC2') ++run;
    out.append(text.substr(i, run - i));
    i = run;
    if (i == text.size()) break;
    auto rest = text.substr(i);
    if (rest.starts_with("\u2013") || rest.starts_with("\u2014") || rest.starts_with("\u2212")) {
      out.push_back('-');
      i += 3;
    } else if (rest.starts_with("\u2009")) {
      out.push_back(' ');
      i += 3;
    } else if (rest.starts_with("\u00a0")) {
      out.push_back(' ');
      i += 2;
    } else {
      out.push_back(text[i]);
      ++i;
    }
  }
  return out;
}

std::optional<double> parse_number_dot_decimal(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text)
    if (c != ',') s.push_back(c);
  return read_plain_decimal(s);
}

std::optional<double> parse_number_comma_decimal(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    if (c == '.') continue;
    s.push_back(c == ',' ? '.' : c);
  }
  return read_plain_decimal(s);
}

std::optional<WorldPosition> parse_coordinates(std::string_view raw, NumberStyle style) {
  if (raw.empty()) return std::nullopt;
  auto chars = count_scalars(raw);
  if (!chars || *chars > kMaxChars) return std::nullopt;

  const std::string text = normalize_dashes(raw);

  WorldPosition labelled;
  switch (read_labelled(text, labelled)) {
    case LabelledOutcome::Accepted: return labelled;
    case LabelledOutcome::Unreadable: return std::nullopt;
    case LabelledOutcome::NotApplicable: break;
  }

  struct Attempt {
    const Regex* anywhere;
    const Regex* here;
    Reader reader;
  };
  const auto& ps = patterns();
  const Attempt us{&ps.us, &ps.us_here, &parse_number_dot_decimal};
  const Attempt eu{&ps.eu, &ps.eu_here, &parse_number_comma_decimal};
  std::vector<Attempt> attempts;
  if (style != NumberStyle::Eu) attempts.push_back(us);
  if (style != NumberStyle::Us) attempts.push_back(eu);

  std::optional<std::vector<double>> best;
  double best_sum = 0;
  for (const auto& attempt : attempts) {
    auto values = read_numbers(text, *attempt.anywhere, *attempt.here, attempt.reader);
    if (!plausible(values)) continue;
    double sum = std::fabs(values[0]) + std::fabs(values[1]);
    if (!best || sum > best_sum) {
      best = std::move(values);
      best_sum = sum;
    }
  }
  if (!best) return std::nullopt;
  return to_position(*best);
}

}  // namespace vo::core
