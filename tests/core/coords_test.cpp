/*
 * Checks how free text, such as a pasted position, is read into world coordinates. Rows of text,
 * number style and expected position from three tables all run through one parameterized test,
 * first for general rules, then for the choice of labels, then for long repetitive input. Separate
 * tests cover the length limit, searches across long gaps, and the helpers that normalize dashes,
 * read single numbers and map the style setting.
 */
#include "core/coords.h"

#include <gtest/gtest.h>

namespace vo::core {
namespace {

struct Case {
  std::string name;
  std::string text;
  NumberStyle style;
  // Empty means the text must be refused; a position without a third value expects z to be 0.
  std::optional<WorldPosition> expected;
};

// GoogleTest finds this through the namespace of Case, so it must stay beside the type. Without
// it, failure output would show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ParseCoordinates : public testing::TestWithParam<Case> {};

TEST_P(ParseCoordinates, Reads) {
  const auto& c = GetParam();
  auto got = parse_coordinates(c.text, c.style);
  // Comparing presence first, fatally, means that c.expected also holds a value whenever got does,
  // so the dereferences below are valid.
  ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
  if (got) {
    EXPECT_DOUBLE_EQ(got->x, c.expected->x);
    EXPECT_DOUBLE_EQ(got->y, c.expected->y);
    EXPECT_DOUBLE_EQ(got->z, c.expected->z);
  }
}

const auto A = NumberStyle::Auto;
const auto US = NumberStyle::Us;
const auto EU = NumberStyle::Eu;

// Labelled values are read with a decimal point whatever the style. In plain numbers, Us reads
// "123.456, 789.012" as two small values and refuses them, so Auto takes the Eu reading, 123456
// and 789012. When both readings are acceptable, as for "123,456 123.456", the Us one stays. Eu
// needs three digits after a grouping dot, so "1.5" splits into 1 and 5, and the 5 becomes z.
// Exactly 2000000 is allowed but 2000001 is not, even as the third value. Two small integers such
// as "1920 1080" are refused, while a fraction in one of them lifts that rule.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseCoordinates,
    testing::Values(
        Case{"copy_location", "Lat: -231654.353 Long: 52099.673 Alt: 1200.5", A,
             WorldPosition{-231654.353, 52099.673, 1200.5}},
        Case{"labels_any_case_equals_thousands", "LAT=12,345.5 long = 67,890", A, WorldPosition{12345.5, 67890, 0}},
        Case{"labels_across_lines", "Lat: 150000\nLong: 250000", A, WorldPosition{150000, 250000, 0}},
        Case{"minus_sign", "Lat: \u2212150000 Long: 250000", A, WorldPosition{-150000, 250000, 0}},
        Case{"en_dash_and_no_break_space", "Lat:\u00a0\u2013150000 Long:\u2009\u2014250000", A,
             WorldPosition{-150000, -250000, 0}},
        Case{"labelled_ignores_style", "Lat: 1,500.5 Long: 2,500.5", EU, WorldPosition{1500.5, 2500.5, 0}},
        Case{"labelled_small_values_fall_through", "Lat: 500 Long: 700", A, std::nullopt},
        Case{"labelled_small_then_numbers_fail", "Lat: 500 Long: 700 150000", A, std::nullopt},
        Case{"screen_size_integers", "1920 1080", A, std::nullopt},
        Case{"fraction_lifts_integer_rule", "1920.5 1080", A, WorldPosition{1920.5, 1080, 0}},
        Case{"auto_prefers_eu_when_us_is_small", "123.456, 789.012", A, WorldPosition{123456, 789012, 0}},
        Case{"us_only_refuses_small", "123.456, 789.012", US, std::nullopt},
        Case{"eu_limit_allowed", "1.234.567,5 and 2.000.000", EU, WorldPosition{1234567.5, 2000000, 0}},
        Case{"eu_over_limit", "1.234.567,5 and 2.345.678", EU, std::nullopt},
        Case{"eu_short_group_splits", "150000 1.5", EU, WorldPosition{150000, 1, 5}},
        Case{"at_most_three_values", "150000 250000 3000 99999", A, WorldPosition{150000, 250000, 3000}},
        Case{"tie_keeps_us_reading", "123,456 123.456", A, WorldPosition{123456, 123.456, 0}},
        Case{"other_digits_skipped", "\u0661\u0662\u0663\u0664\u0665\u0666 150000 250000", A,
             WorldPosition{150000, 250000, 0}},
        Case{"third_value_over_limit", "150000 250000 2000001", A, std::nullopt},
        Case{"single_value", "150000", A, std::nullopt},
        Case{"empty", "", A, std::nullopt},
        Case{"no_numbers", "hello world", A, std::nullopt},
        Case{"not_utf8", "\xff 150000 250000", A, std::nullopt},
        // An unreadable latitude or longitude must not let the next value take its axis.
        Case{"unreadable_latitude", "Lat: \u0661\u0662\u0663\u0664\u0665\u0666 Long: 250000 Alt: 3000", A,
             std::nullopt},
        Case{"unreadable_longitude", "Lat: 150000 Long: \u0662\u0665\u0660\u0660\u0660\u0660 Alt: 3000", A,
             std::nullopt},
        Case{"unreadable_altitude_drops", "Lat: 150000 Long: 250000 Alt: \u0661\u0662", A,
             WorldPosition{150000, 250000, 0}}));

TEST(ParseCoordinatesLength, CountsCharactersNotBytes) {
  const std::string position = "Lat: 150000 Long: 250000";
  // The position has 24 characters, so the loop adds 4072 two-byte letters: 4096 characters in
  // 8168 bytes. A limit counted in bytes would refuse this text.
  std::string at_limit = position;
  while (at_limit.size() < position.size() + 2 * (4096 - position.size())) at_limit += "\u00e9";  // 2 bytes each
  ASSERT_GT(at_limit.size(), 4096u);
  auto ok = parse_coordinates(at_limit, NumberStyle::Auto);
  ASSERT_TRUE(ok.has_value());
  // The extra parentheses keep the preprocessor from splitting the braced commas into separate
  // macro arguments.
  EXPECT_EQ(*ok, (WorldPosition{150000, 250000, 0}));

  std::string padded = position + std::string(4096 - position.size(), ' ');
  EXPECT_TRUE(parse_coordinates(padded, NumberStyle::Auto).has_value());
  // The 4097th character is only a space, so the length is checked before any trimming could
  // shorten the text.
  EXPECT_FALSE(parse_coordinates(padded + " ", NumberStyle::Auto).has_value());
  EXPECT_FALSE(parse_coordinates(at_limit + "x", NumberStyle::Auto).has_value());
}

TEST(ParseCoordinatesLength, LongTextsAreSearchedToTheEnd) {
  // Labels far apart and many false starts must not exhaust the engine's limits.
  std::string far_apart = "Lat: 150000" + std::string(4000, 'x') + "Long: 250000";
  EXPECT_EQ(parse_coordinates(far_apart, NumberStyle::Auto), (WorldPosition{150000, 250000, 0}));

  std::string false_starts;
  while (false_starts.size() < 4000) false_starts += "lat: x long=";
  // Each earlier "long=" is followed by another label instead of a number, so the search must move
  // past 334 failed starts. The text ends at 4039 characters, within the length limit.
  false_starts += "Lat: 150000 Long: 250000 Alt: 7";
  EXPECT_EQ(parse_coordinates(false_starts, NumberStyle::Auto), (WorldPosition{150000, 250000, 7}));

  // The first latitude label wins and its match runs lazily to the longitude label.
  std::string first_label_wins;
  while (first_label_wins.size() < 4000) first_label_wins += "lat:1200.5 ";
  // Reading plain numbers would give 1200.5 for all three values, so this result shows that the
  // labels were used.
  first_label_wins += "Long: 250000";
  EXPECT_EQ(parse_coordinates(first_label_wins, NumberStyle::Auto), (WorldPosition{1200.5, 250000, 0}));

  // In Eu style a dot can group digits, yet a run of dots with no digits must not count as a
  // number or stop the search.
  std::string numbers_late = std::string(4000, '.') + " 150000 250000";
  EXPECT_EQ(parse_coordinates(numbers_late, NumberStyle::Eu), (WorldPosition{150000, 250000, 0}));
}

// The labelled position is found in parts (latitude, then longitude and altitude); these pin
// that it picks the same labels and numbers as one leftmost search of the whole pattern.
// Each text would read differently as plain numbers, so a wrong label choice shows.
INSTANTIATE_TEST_SUITE_P(
    LabelChoice, ParseCoordinates,
    testing::Values(
        Case{"no_gap_between_parts", "lat:150000long:250000alt:3000", A, WorldPosition{150000, 250000, 3000}},
        Case{"longitude_before_latitude_ignored", "long: 5 lat: 150000 long: 250000", A,
             WorldPosition{150000, 250000, 0}},
        Case{"first_latitude_wins", "lat: 150000 lat: 160000 long: 250000", US, WorldPosition{150000, 250000, 0}},
        Case{"latitude_without_value_skipped", "lat: x 42 lat: 150000 long: 250000", A,
             WorldPosition{150000, 250000, 0}},
        Case{"longitude_without_value_skipped", "lat: 150000 long: x 42 long: 250000", A,
             WorldPosition{150000, 250000, 0}},
        Case{"altitude_before_longitude_ignored", "alt: 9 lat: 150000 alt: 8 long: 250000 alt: 3000", EU,
             WorldPosition{150000, 250000, 3000}},
        Case{"altitude_without_value_skipped", "Lat: 150000 Long: 250000 alt: x 42 alt: 3000", A,
             WorldPosition{150000, 250000, 3000}},
        Case{"first_longitude_wins_even_unreadable",
             "Lat: 150000 Long: \u0661\u0662\u0663\u0664\u0665 Long: 250000", A, std::nullopt},
        Case{"white_space_and_line_breaks_around_separator", "lat :\t\n 150000 LONG\n=\n250000", A,
             WorldPosition{150000, 250000, 0}},
        Case{"unicode_white_space_after_separator", "Lat:\u2003150000 Long:\u3000250000", A,
             WorldPosition{150000, 250000, 0}},
        Case{"latitude_number_ends_at_group", "lat: 1,2345 long: 250000", A, WorldPosition{1234, 250000, 0}},
        Case{"other_script_between_parts", "lat: 150000 \u00e9\u00e9 long: 250000 \u0661 alt: 12", A,
             WorldPosition{150000, 250000, 12}},
        // Plain numbers next to characters outside ASCII.
        Case{"numbers_after_accents", "\u00e9150000 \u00e9250000", A, WorldPosition{150000, 250000, 0}},
        Case{"other_script_group_skipped", "\u0661,234 150000 250000", A, WorldPosition{150000, 250000, 0}},
        Case{"signs_after_letters", "x-150000 +250000", A, WorldPosition{-150000, 250000, 0}}));

// Hostile 4096-character clipboard texts (many labels, most of them leading nowhere). Besides
// their answers, these must stay fast: one search per label used to rescan to the end.
std::string repeated_to_4096(const std::string& unit, const std::string& head = "", const std::string& tail = "") {
  // Copies are added only while the whole text fits in 4096 bytes, so no row is refused for its
  // length alone. For example, the 12-byte unit "lat:12 long " is repeated 341 times, giving 4092
  // bytes. The unit must not be empty, or the loop would never end.
  std::string text = head;
  while (text.size() + unit.size() + tail.size() <= 4096) text += unit;
  return text + tail;
}

// When no labelled pair is found, the plain numbers decide: repeated "long:150000" has no
// latitude, so its first three numbers become x, y and z, while repeated 12s are too small and are
// refused. A labelled latitude of 1 is still accepted next to a longitude of 250000, so one large
// value is enough.
INSTANTIATE_TEST_SUITE_P(
    Hostile, ParseCoordinates,
    testing::Values(
        Case{"latitude_labels_longitude_words", repeated_to_4096("lat:12 long "), A, std::nullopt},
        Case{"longitude_labels_without_value", repeated_to_4096("lat:1 long: x "), A, std::nullopt},
        Case{"latitude_into_longitude", repeated_to_4096("lat:1long"), A, std::nullopt},
        Case{"longitude_at_the_end", repeated_to_4096("lat:1 long ", "", "long:250000"), A,
             WorldPosition{1, 250000, 0}},
        Case{"altitude_words_after_position", repeated_to_4096("alt ", "Lat: 150000 Long: 250000"), A,
             WorldPosition{150000, 250000, 0}},
        Case{"label_then_white_space", repeated_to_4096(" ", "lat:"), A, std::nullopt},
        Case{"longitude_labels_only", repeated_to_4096("long:150000 "), A, WorldPosition{150000, 150000, 150000}},
        Case{"other_script_digits", repeated_to_4096("\u0661\u0662 ", "", "150000 250000"), A,
             WorldPosition{150000, 250000, 0}},
        Case{"thousands_chain", repeated_to_4096(",000", "lat:1"), EU, std::nullopt}));

TEST(NormalizeDashes, ReplacesOnlyItsCharacters) {
  EXPECT_EQ(normalize_dashes("a\u2013b\u2014c\u2212d\u00a0e\u2009f"), "a-b-c-d e f");
  // Other hyphens and the narrow no-break space stay as they are, so the function is not a general
  // Unicode clean-up.
  EXPECT_EQ(normalize_dashes("\u2010\u2011\u202f\u00e9x"), "\u2010\u2011\u202f\u00e9x");
}

TEST(NumberReaders, ReadTheirStyles) {
  struct ReaderCase {
    std::string text;
    std::optional<double> dot, comma;
  };
  // Each reader drops the other style's decimal mark as grouping without checking group sizes:
  // "12,5" is 125 with a decimal point, and "+7.25" is 725 with a decimal comma. This differs from
  // parse_coordinates, where a short group splits the number. Exponents, "inf" and digits of other
  // scripts are refused.
  for (const auto& c : std::vector<ReaderCase>{
           {"1,234,567.5", 1234567.5, std::nullopt},
           {"1.234.567,5", std::nullopt, 1234567.5},
           {"-12", -12, -12},
           {"+7.25", 7.25, 725},
           {"12,5", 125, 12.5},
           {"\u0661\u0662", std::nullopt, std::nullopt},
           {"", std::nullopt, std::nullopt},
           {"-", std::nullopt, std::nullopt},
           {"1e5", std::nullopt, std::nullopt},
           {"inf", std::nullopt, std::nullopt},
       }) {
    EXPECT_EQ(parse_number_dot_decimal(c.text), c.dot) << c.text;
    EXPECT_EQ(parse_number_comma_decimal(c.text), c.comma) << c.text;
  }
}

TEST(NumberStyleSetting, MapsTheSettingText) {
  EXPECT_EQ(number_style_from_setting("us"), NumberStyle::Us);
  EXPECT_EQ(number_style_from_setting("eu"), NumberStyle::Eu);
  EXPECT_EQ(number_style_from_setting("auto"), NumberStyle::Auto);
  // The match is case-sensitive, and unknown text selects Auto instead of failing.
  EXPECT_EQ(number_style_from_setting("US"), NumberStyle::Auto);
}

}  // namespace
}  // namespace vo::core
