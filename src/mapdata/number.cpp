/*
 * Reads a whole text as one number, or gives none. The grammar is checked by hand first, because
 * std::from_chars stops quietly at trailing text and takes no plus sign. The same pass counts
 * digits around the point, so that an out-of-range result can be turned into an infinity or a
 * zero.
 */
#include "src/mapdata/number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace vo::mapdata {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Folds ASCII capitals in the first argument only, so the word must be given in lower case.
bool equals_ignoring_case(std::string_view a, std::string_view word) {
  if (a.size() != word.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

std::optional<double> parse_number(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  // One sign is removed here and applied again at the end. A second one, as in "+-5", stays in the
  // body and fails for want of a digit.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (equals_ignoring_case(body, "nan")) return negative ? -std::numeric_limits<double>::quiet_NaN()
                                                         : std::numeric_limits<double>::quiet_NaN();

  // Mantissa: digits with at most one point, at least one digit.
  size_t i = 0;
  size_t digits = 0;
  bool point = false;
  // Where the first non-zero digit stands relative to the point, for telling an overflow
  // from an underflow when the value is out of range.
  int64_t integer_digits = 0;
  int64_t leading_fraction_zeros = 0;
  bool nonzero_seen = false;
  for (; i < body.size(); ++i) {
    char c = body[i];
    if (is_digit(c)) {
      ++digits;
      if (c != '0') nonzero_seen = true;
      // Zeros before the first non-zero digit are not counted: "007" gives 1 integer digit, and
      // "0.001" gives 0 integer digits and 2 leading fraction zeros.
      if (!point && nonzero_seen) ++integer_digits;
      if (point && !nonzero_seen) ++leading_fraction_zeros;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return std::nullopt;
  int64_t exponent = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
      exp_negative = body[i] == '-';
      ++i;
    }
    size_t exp_digits = 0;
    for (; i < body.size() && is_digit(body[i]); ++i, ++exp_digits) {
      // Further digits are still consumed but no longer added once the exponent reaches
      // 1,000,000,000, so a very long exponent stays below 10^10 and cannot overflow int64_t.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (body[i] - '0');
    }
    // An exponent mark needs digits: "1e" and "1e+" give none.
    if (exp_digits == 0) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != body.size()) return std::nullopt;

  double value = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  // from_chars reports overflow and underflow with the same code. For "1e400" the magnitude is 1 +
  // 400 = 401, giving infinity; for "0.001e-400" it is -2 - 400 = -402, giving zero.
  if (ec == std::errc::result_out_of_range) {
    // The decimal exponent of the first significant digit decides the direction.
    int64_t magnitude = (integer_digits > 0 ? integer_digits : -leading_fraction_zeros) + exponent;
    value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  // Negating after the conversion keeps the sign of a zero, so "-0" and "-1e-400" both read as
  // -0.0.
  return negative ? -value : value;
}

}  // namespace vo::mapdata
