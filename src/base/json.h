#pragma once
// JSON for the whole program.
//  - `Value` is the generic tree: objects keep their members in ascending byte order of keys.
//  - `Ordered` keeps insertion order: records written from their type use it, so a record's
//    fields appear in declared order.
//  - The writers give exact bytes: shortest round-trip doubles with ".0" on whole values,
//    integers as integers, non-finite numbers as null; compact, or pretty with two spaces
//    and no final line feed.
#include <cstdint>
#include <expected>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vo::json {

using Value = nlohmann::json;
using Ordered = nlohmann::ordered_json;

std::string write(const Value& v);
std::string write(const Ordered& v);
std::string write_pretty(const Value& v);
std::string write_pretty(const Ordered& v);

// A record member that may be absent: its value (written by `write` when given), else null.
template <class T>
Ordered or_null(const std::optional<T>& v) {
  return v ? Ordered(*v) : Ordered(nullptr);
}
template <class T, class Write>
Ordered or_null(const std::optional<T>& v, Write write) {
  return v ? Ordered(write(*v)) : Ordered(nullptr);
}

// Containers nested deeper than this are refused by every parse below ("nesting deeper than
// 256 levels"), so that no value read from outside can make later code (copies, comparisons,
// merges) recurse without bound. The parser itself and the writers never recurse.
inline constexpr size_t kMaxDepth = 256;

// How deep a value nests: 0 for a scalar, 1 for an empty or flat container, and so on.
size_t depth(const Value& v);

// Parses a whole document; the error text names what went wrong and where. A key repeated
// inside one object keeps its last value. Every JSON text from outside the program goes
// through here or one of the two below.
std::expected<Value, std::string> parse(std::string_view text);
// Same, but a repeated key is kept under kDuplicateMarker so that RecordReader can refuse it.
// Use it only for values that go straight into record readers (never store or re-write them).
std::expected<Value, std::string> parse_for_records(std::string_view text);
std::expected<Ordered, std::string> parse_ordered(std::string_view text);

// Shortest text that reads back as the same double; ".0" on whole values; null when not finite.
std::string format_double(double d);

// How reader errors name a value: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string describe_unexpected(const Value& v);
// "invalid type: {described value}, expected {expected}".
std::string invalid_type(const Value& got, std::string_view expected);

// parse_for_records keeps a key repeated inside one object under this prefix. It starts with
// the byte 0xFF, which no UTF-8 text holds and the parser refuses in every string (escapes
// included), so no key of a document can ever look like a marked one.
inline constexpr std::string_view kDuplicateMarker = "\xff" "dup:";

// A value read by parse_for_records as plain `parse` gives it: at every depth a repeated key
// holds its last value and no marked key is left. Record members that hold any JSON value
// go through here, since for them a repeated key is no error.
Value without_duplicate_marks(Value v);

// Reads one JSON object as a record: unknown keys are skipped, a known key that appears
// twice is refused ("duplicate field `x`"), a missing required key is named
// ("missing field `x`"), a value of the wrong kind is described ("invalid type: ...,
// expected ..."). Integers are kept apart from floats. The first error wins; later reads
// return false at once.
class RecordReader {
 public:
  // `what` names the record in the error for a non-object ("struct Waypoint").
  RecordReader(const Value& v, std::string_view what);

  bool req_string(std::string_view key, std::string& out);
  bool opt_string(std::string_view key, std::optional<std::string>& out);
  bool req_f64(std::string_view key, double& out);
  bool opt_f64(std::string_view key, std::optional<double>& out);
  bool req_i64(std::string_view key, int64_t& out);
  bool opt_i64(std::string_view key, std::optional<int64_t>& out);
  bool req_u64(std::string_view key, uint64_t& out);
  bool req_bool(std::string_view key, bool& out);
  bool opt_bool(std::string_view key, std::optional<bool>& out);
  bool req_value(std::string_view key, Value& out);
  bool opt_value(std::string_view key, std::optional<Value>& out);

  bool ok() const { return !error_; }
  const std::optional<std::string>& error() const { return error_; }

 private:
  // The value of a known key, or null when absent; false on a duplicate or an earlier error.
  bool lookup(std::string_view key, const Value*& found);
  bool fail(std::string message);
  const Value* obj_ = nullptr;
  std::optional<std::string> error_;
};

// Reading single values with the same error texts, for argument decoders.
std::expected<double, std::string> as_f64(const Value& v);
std::expected<int64_t, std::string> as_i64(const Value& v);
std::expected<uint64_t, std::string> as_u64(const Value& v);
std::expected<bool, std::string> as_bool(const Value& v);
std::expected<std::string, std::string> as_string(const Value& v);

}  // namespace vo::json
