/*
 * Pins the grammar of parse_number with one table of accepted and refused texts. Each accepted
 * result is turned into text by shown and compared with the expected text, which checks the value
 * to its last digit as well as the sign of zero. Refused texts carry no expected value and must
 * give an empty result.
 */
#include "src/mapdata/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "src/base/json.h"

namespace vo::mapdata {
namespace {

struct Case {
  std::string text;
  // The shortest round-trip text of the value ("nan" for a NaN), or none when the text fails.
  std::optional<std::string> value;
};

// Text makes every result comparable: a NaN is unequal even to itself, and -0.0 == 0.0 would hide
// a lost sign. A negative NaN shows as "-nan" and so fails against "nan".
std::string shown(double d) {
  if (std::isnan(d)) return std::signbit(d) ? "-nan" : "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  return json::format_double(d);
}

TEST(NumberGrammar, Table) {
  // Out-of-range numbers are accepted, not refused: 1e400 becomes inf and -1e-400 becomes -0.0. In
  // the two long rows the exponent alone would fit a double, but the digits push the value past
  // the limit, so digits and exponent must be judged together.
  const Case cases[] = {
      {"0", "0.0"},
      {"12", "12.0"},
      {"-12.5", "-12.5"},
      {"+7", "7.0"},
      {"+.5", "0.5"},
      {"5.", "5.0"},
      {".5", "0.5"},
      {"-.25", "-0.25"},
      {"1e3", "1000.0"},
      {"1E-2", "0.01"},
      {"2.5e+2", "250.0"},
      {"-0", "-0.0"},
      {"501.5", "501.5"},
      {"0.1", "0.1"},
      {"52099.673", "52099.673"},
      {"inf", "inf"},
      {"-Infinity", "-inf"},
      {"+INF", "inf"},
      {"nan", "nan"},
      {"NaN", "nan"},
      {"1e400", "inf"},
      {"-1e400", "-inf"},
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
      {"0.00000000000000000000000000001e-300", "0.0"},
      {"100000000000000000000000000000000000000e300", "inf"},
      {std::string(400, '9'), "inf"},
      // Refused.
      {"", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"1.2.3", std::nullopt},
      {"..5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"e5", std::nullopt},
      {".e5", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1,5", std::nullopt},
      {"--1", std::nullopt},
      {"+-1", std::nullopt},
      {"0x10", std::nullopt},
      {"infin", std::nullopt},
      {"nan(1)", std::nullopt},
      {"inf5", std::nullopt},
      {"\xd9\xa3", std::nullopt},      // ARABIC-INDIC DIGIT THREE
      {"1\xd9\xa3", std::nullopt},     // a digit of another script after an ASCII one
      {"\xef\xbc\x95", std::nullopt},  // FULLWIDTH DIGIT FIVE
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parse_number(c.text);
    if (!c.value) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    // Stops before the dereference below, which is undefined on an empty optional. It also ends
    // the test, so later rows are not tried.
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(shown(*got), *c.value);
  }
}

}  // namespace
}  // namespace vo::mapdata
