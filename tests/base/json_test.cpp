/*
 * Pins down the exact texts that the JSON writers produce, what the parsers accept, and the error
 * wording of the typed readers. The plain parse lets the last of several repeated keys win, while
 * parse_for_records marks repeats so that RecordReader can refuse them and without_duplicate_marks
 * can drop them again. All three parse functions refuse deep nesting, but the writers must cope
 * with values of greater depth built in memory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "src/base/json.h"

namespace vo::json {
namespace {

TEST(JsonWrite, NumbersKeepTheirKindAndShortestForm) {
  struct Case {
    Value v;
    std::string expected;
  };
  // Whole floats keep a ".0" so that they read back as floats. Plain notation runs from 0.00001 up
  // to below 1e16, and outside that range the exponent form takes over. JSON has no infinity or
  // NaN, so both become null.
  std::vector<Case> cases = {
      {Value(1), "1"},
      {Value(-7), "-7"},
      {Value(uint64_t{18446744073709551615ull}), "18446744073709551615"},
      {Value(1.0), "1.0"},
      {Value(-0.0), "-0.0"},
      {Value(0.1), "0.1"},
      {Value(1.5), "1.5"},
      {Value(123456.789), "123456.789"},
      {Value(1e21), "1e21"},
      {Value(100000.0), "100000.0"},
      {Value(1e15), "1000000000000000.0"},
      {Value(1e16), "1e16"},
      {Value(1e17), "1e17"},
      {Value(123456789012345680.0), "1.2345678901234568e17"},
      {Value(0.00001), "0.00001"},
      {Value(0.000001), "1e-6"},
      {Value(-2.5e-10), "-2.5e-10"},
      {Value(3892.9856115107914), "3892.9856115107914"},
      {Value(1.5e-7), "1.5e-7"},
      {Value(std::numeric_limits<double>::infinity()), "null"},
      {Value(std::nan("")), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(write(c.v), c.expected) << c.expected;
}

TEST(JsonWrite, GenericObjectsSortKeysRecordsKeepOrder) {
  Value generic = {{"zeta", 1}, {"alpha", true}, {"Mid", nullptr}};
  // Keys sort by byte value, which puts the capital M of "Mid" before the small a of "alpha".
  EXPECT_EQ(write(generic), R"({"Mid":null,"alpha":true,"zeta":1})");
  Ordered record;
  record["zeta"] = 1;
  record["alpha"] = "x";
  EXPECT_EQ(write(record), R"({"zeta":1,"alpha":"x"})");
}

TEST(JsonWrite, StringsEscapeOnlyWhatJsonNeeds) {
  EXPECT_EQ(write(Value("a\"b\\c\n\t\x01/é")), "\"a\\\"b\\\\c\\n\\t\\u0001/é\"");
}

// Every control character gets JSON's short escape where it has one, else "\u00xx" in lower
// case; DEL needs none and stays as it is. Each reads back as the byte written.
TEST(JsonWrite, EveryControlCharacterIsEscapedAndReadsBack) {
  const std::map<unsigned char, std::string> short_forms = {
      {0x08, "\\b"}, {0x09, "\\t"}, {0x0A, "\\n"}, {0x0C, "\\f"}, {0x0D, "\\r"}};
  std::vector<std::pair<unsigned char, std::string>> cases;
  for (unsigned c = 0; c < 0x20; ++c) {
    auto it = short_forms.find(static_cast<unsigned char>(c));
    cases.push_back({static_cast<unsigned char>(c), it != short_forms.end() ? it->second : fmt::format("\\u{:04x}", c)});
  }
  cases.push_back({0x7F, "\x7f"});
  for (const auto& [byte, escaped] : cases) {
    // The byte is appended as a single char so that zero stays in the text. Inside a C string
    // literal it would end the text early.
    const std::string text = std::string("a") + static_cast<char>(byte) + "b";
    const std::string written = write(Value(text));
    EXPECT_EQ(written, "\"a" + escaped + "b\"") << "byte " << static_cast<int>(byte);
    auto back = parse(written);
    ASSERT_TRUE(back.has_value()) << "byte " << static_cast<int>(byte);
    EXPECT_EQ(back->get<std::string>(), text) << "byte " << static_cast<int>(byte);
  }
}

TEST(JsonWrite, PrettyUsesTwoSpacesAndNoFinalLineFeed) {
  Value v = {{"b", Value::array({1, 2})}, {"a", Value::object()}, {"c", Value::array()}};
  EXPECT_EQ(write_pretty(v), "{\n  \"a\": {},\n  \"b\": [\n    1,\n    2\n  ],\n  \"c\": []\n}");
}

TEST(JsonParse, KeepsIntegersApartFromFloatsAndRoundTrips) {
  // 12345678901234567890 is above the largest signed 64-bit integer, about 9.22e18, so it can keep
  // its exact digits only as an unsigned value.
  auto v = parse(R"({"i":3,"f":3.0,"big":12345678901234567890,"neg":-2})");
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)["i"].is_number_integer());
  EXPECT_TRUE((*v)["f"].is_number_float());
  EXPECT_TRUE((*v)["big"].is_number_unsigned());
  EXPECT_EQ(write(*v), R"({"big":12345678901234567890,"f":3.0,"i":3,"neg":-2})");
}

TEST(JsonParse, ErrorsAreTextsNotExceptions) {
  // The last text starts with a complete value, so accepting it would mean that trailing content
  // was ignored.
  for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "nul", "{} x"}) {
    auto v = parse(bad);
    EXPECT_FALSE(v) << bad;
    if (!v) {
      EXPECT_FALSE(v.error().empty());
    }
  }
}

TEST(JsonParse, RepeatedKeyKeepsLastInGenericParse) {
  auto v = parse(R"({"a":1,"a":2})");
  ASSERT_TRUE(v);
  EXPECT_EQ(write(*v), R"({"a":2})");
}

// Three levels give "[[[]]]": the innermost array is empty and counts as a level.
std::string nested_arrays(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }
// The innermost value is the number 1, which adds no level, so the depth equals the number of
// objects.
std::string nested_objects(size_t levels) {
  std::string s;
  for (size_t i = 0; i < levels; ++i) s += "{\"a\":";
  s += "1";
  return s + std::string(levels, '}');
}

// A value nested `levels` deep, built without parsing.
Value built_nested(size_t levels) {
  Value root = Value::array();
  // This points at the innermost array. Each array receives a single element and is not grown
  // again, so the pointer stays valid as the loop goes down.
  Value* at = &root;
  for (size_t i = 1; i < levels; ++i) {
    at->push_back(Value::array());
    at = &at->back();
  }
  return root;
}

TEST(JsonParse, RefusesNestingPastTheLimitInEveryParse) {
  const std::string refusal = "nesting deeper than 256 levels";
  struct Case {
    std::string text;
    bool accepted;
  };
  // Exactly 256 levels pass and 257 fail, also when arrays and objects are mixed, as in the fifth
  // case. The brackets that are never closed must give the same refusal, so the limit has to be
  // noticed before the missing ends are.
  const std::vector<Case> cases = {
      {nested_arrays(kMaxDepth), true},
      {nested_objects(kMaxDepth), true},
      {nested_arrays(kMaxDepth + 1), false},
      {nested_objects(kMaxDepth + 1), false},
      {"[" + nested_objects(kMaxDepth) + "]", false},
      {nested_arrays(100'000), false},
      {nested_objects(100'000), false},
      {std::string(100'000, '['), false},  // never closed
  };
  for (const auto& c : cases) {
    auto a = parse(c.text);
    auto b = parse_for_records(c.text);
    auto o = parse_ordered(c.text);
    EXPECT_EQ(a.has_value(), c.accepted) << c.text.size();
    EXPECT_EQ(b.has_value(), c.accepted) << c.text.size();
    EXPECT_EQ(o.has_value(), c.accepted) << c.text.size();
    if (!c.accepted) {
      EXPECT_EQ(a.error(), refusal);
      EXPECT_EQ(b.error(), refusal);
      EXPECT_EQ(o.error(), refusal);
    } else {
      EXPECT_EQ(depth(*a), kMaxDepth);
      // The accepted texts have no spaces and one key per object, so writing them must give back
      // the input exactly.
      EXPECT_EQ(write(*a), c.text);
    }
  }
}

TEST(JsonWrite, DeepValuesBuiltInTheProgramDoNotOverflowTheStack) {
  // This is far beyond the 256 levels that parsing allows, so code that used one stack frame per
  // level would risk running out of stack here.
  Value deep = built_nested(100'000);
  EXPECT_EQ(depth(deep), 100'000u);
  EXPECT_EQ(write(deep), nested_arrays(100'000));
  // Pretty text grows with the square of the depth: a smaller one shows the layout.
  Value pretty = built_nested(3'000);
  std::string text = write_pretty(pretty);
  // Going in, the lines are indented by 2, 4, up to 5,998 spaces, 2,999 * 3,000 in all. Coming
  // out, the indents add up to 2,998 * 2,999, and the 5,998 line feeds bring that to the same
  // amount again.
  EXPECT_EQ(text.size(), 2 * 3'000 + 2 * (2'999 * 3'000));  // brackets, two line ends of indent per level
  // A braced list becomes an object only if every element is a pair that starts with a string. The
  // list under "a" starts with 1 and so becomes an array, while the one around "b" becomes an
  // object.
  EXPECT_EQ(write_pretty(Value{{"a", {1, Value::object(), {{"b", Value::array()}}}}}),
            "{\n  \"a\": [\n    1,\n    {},\n    {\n      \"b\": []\n    }\n  ]\n}");
  Ordered ordered = Ordered::array();
  ordered.push_back(Ordered{{"z", 1}, {"a", Ordered::array({true, nullptr})}});
  EXPECT_EQ(write(ordered), R"([{"z":1,"a":[true,null]}])");
}

TEST(JsonDepth, CountsContainerLevels) {
  EXPECT_EQ(depth(Value(1)), 0u);
  EXPECT_EQ(depth(Value::array()), 1u);
  // The deepest path counts: outer object, array, the object holding "b", then the empty object,
  // which makes four. The empty array under "c" reaches only two.
  EXPECT_EQ(depth(*parse(R"({"a":[1,{"b":{}}],"c":[]})")), 4u);
}

TEST(RecordReader, ReadsKnownFieldsAndSkipsUnknown) {
  // The integer 2 is accepted for an f64 field, and an optional field that is null reads the same
  // as one that is absent.
  auto v = parse_for_records(R"({"name":"x","n":2,"f":2,"extra":[1],"opt":null})");
  ASSERT_TRUE(v);
  RecordReader r(*v, "struct T");
  std::string name;
  int64_t n;
  double f;
  std::optional<std::string> opt;
  std::optional<bool> absent;
  EXPECT_TRUE(r.req_string("name", name));
  EXPECT_TRUE(r.req_i64("n", n));
  EXPECT_TRUE(r.req_f64("f", f));
  EXPECT_TRUE(r.opt_string("opt", opt));
  EXPECT_TRUE(r.opt_bool("absent", absent));
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(name, "x");
  EXPECT_EQ(n, 2);
  EXPECT_EQ(f, 2.0);
  EXPECT_FALSE(opt);
  EXPECT_FALSE(absent);
}

TEST(RecordReader, ErrorTexts) {
  struct Case {
    const char* doc;
    std::string expected;
  };
  // A repeated field is an error even when both values have the right type. For a document that is
  // not an object, the message uses the description given to the reader's constructor.
  std::vector<Case> cases = {
      {R"({"a":1})", "missing field `name`"},
      {R"({"name":"x","name":"y"})", "duplicate field `name`"},
      {R"({"name":5})", "invalid type: integer `5`, expected a string"},
      {R"({"name":true})", "invalid type: boolean `true`, expected a string"},
      {R"({"name":[1]})", "invalid type: sequence, expected a string"},
      {R"(["x"])", "invalid type: sequence, expected struct T"},
  };
  for (const auto& c : cases) {
    auto v = parse_for_records(c.doc);
    ASSERT_TRUE(v) << c.doc;
    RecordReader r(*v, "struct T");
    std::string name;
    EXPECT_FALSE(r.req_string("name", name));
    ASSERT_TRUE(r.error()) << c.doc;
    EXPECT_EQ(*r.error(), c.expected) << c.doc;
  }
}

// No key a document can hold is taken for the mark of a repeated one, whatever it spells.
TEST(RecordReader, KeysThatSpellTheRepeatMarkAreOrdinaryKeys) {
  const std::vector<std::string> docs = {
      R"({"x":1,"\u001dup:x":2})", R"({"\u001dup:x":2,"x":1})",
      R"({"x":1,"\u0001dup:x":2})", R"({"x":1,"\u00ffdup:x":2})", R"({"x":1,"dup:x":2})",
  };
  for (const std::string& d : docs) {
    auto v = parse_for_records(d);
    ASSERT_TRUE(v) << d;
    RecordReader r(*v, "struct T");
    int64_t x = 0;
    EXPECT_TRUE(r.req_i64("x", x)) << d << ": " << r.error().value_or("");
    EXPECT_EQ(x, 1) << d;
    EXPECT_EQ(without_duplicate_marks(*v), *parse(d)) << d;
  }
  // The mark's own first byte cannot come from a document, raw or escaped.
  EXPECT_FALSE(parse_for_records("{\"\xff" "dup:x\":2,\"x\":1}"));
  EXPECT_FALSE(parse_for_records(R"({"\udcff":1})"));
}

TEST(RecordReader, FirstErrorWins) {
  auto v = parse_for_records(R"({"n":1.5,"s":3})");
  ASSERT_TRUE(v);
  RecordReader r(*v, "struct T");
  int64_t n;
  std::string s;
  EXPECT_FALSE(r.req_i64("n", n));
  // "s" holds a number and would fail on its own as well, but the stored error must still be the
  // one about "n".
  EXPECT_FALSE(r.req_string("s", s));
  EXPECT_EQ(*r.error(), "invalid type: floating point `1.5`, expected i64");
}

TEST(ValueReaders, Texts) {
  EXPECT_EQ(as_f64(Value("x")).error(), "invalid type: string \"x\", expected f64");
  EXPECT_EQ(as_f64(Value(nullptr)).error(), "invalid type: null, expected f64");
  EXPECT_EQ(*as_f64(Value(3)), 3.0);
  // -1 has the right kind but is out of range, so the text says "invalid value", while a wrong
  // kind gives "invalid type".
  EXPECT_EQ(as_u64(Value(-1)).error(), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(as_bool(Value(1.0)).error(), "invalid type: floating point `1.0`, expected a boolean");
}

// Members that hold any JSON value take a repeated key as plain JSON does: the last value,
// at every depth, with no mark left behind.
TEST(JsonRecords, WithoutDuplicateMarksMatchesPlainParse) {
  // The third document must come out as [{"x":{"y":{"z":2}}},{"k":[{"q":null}]}]. In the fourth,
  // the first object under "a" vanishes whole instead of being merged, which leaves {"a":{"m":3}}.
  const std::vector<std::string> docs = {
      R"({"b":1,"a":2,"a":3})",
      R"({"a":1,"a":2,"a":3})",
      R"([{"x":{"y":1,"y":{"z":1,"z":2}}},{"k":[{"q":1,"q":null}]}])",
      R"({"a":{"n":1},"a":{"m":2,"m":3}})",
      R"("plain")",
  };
  for (const auto& d : docs) {
    auto marked = parse_for_records(d);
    ASSERT_TRUE(marked) << d;
    EXPECT_EQ(write(without_duplicate_marks(*marked)), write(*parse(d))) << d;
  }
}

}  // namespace
}  // namespace vo::json
