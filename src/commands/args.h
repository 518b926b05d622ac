#pragma once
// Argument decoding of the page's commands. One call carries one JSON object whose keys are
// the camelCase argument keys; keys a command does not name are ignored, and keys are matched
// exactly (a snake_case spelling counts as absent). Each decoder is given the command name
// and the key, and fails with the text the page receives:
//   "invalid args `{key}` for command `{name}`: {error}"
// where the error is "command {name} missing required key {key}", the reader's type error,
// or the bytes-payload text. The argument object is never logged: some carry tokens,
// cookies and sign-in codes.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/json.h"

namespace vo::commands {

// The argument payload of one call, read once.
class Args {
 public:
  // Empty text (or only blanks): an empty object. Text that is not JSON: a raw payload from
  // which no key can be read. JSON that is not an object: an object without keys.
  static Args parse(std::string_view args_json);
  static Args object(json::Value v);

  bool raw_bytes() const { return raw_bytes_; }
  // The value of `key`, or nullptr when absent (always nullptr for a raw payload).
  const json::Value* find(std::string_view key) const;
  // The value of `key` read again for record readers (json::parse_for_records), so that a key
  // repeated inside one of its objects is refused; absent: none.
  std::optional<json::Value> find_for_records(std::string_view key) const;

 private:
  json::Value value_;
  std::string text_;  // the payload as received, for find_for_records
  bool raw_bytes_ = false;
};

template <class T>
using Decoded = std::expected<T, std::string>;

struct MapPoint {
  double px = 0;
  double py = 0;
};

// A JSON string only; absent: error.
Decoded<std::string> arg_text(std::string_view command, std::string_view key, const Args& args);
// A JSON string, or null/absent for none.
Decoded<std::optional<std::string>> arg_opt_text(std::string_view command, std::string_view key, const Args& args);
// true or false only.
Decoded<bool> arg_flag(std::string_view command, std::string_view key, const Args& args);
// Any JSON number, integers taken as doubles.
Decoded<double> arg_number(std::string_view command, std::string_view key, const Args& args);
// Any JSON value, null included; absent: error.
Decoded<json::Value> arg_json(std::string_view command, std::string_view key, const Args& args);
// Any JSON value; null and absent are none.
Decoded<std::optional<json::Value>> arg_opt_json(std::string_view command, std::string_view key, const Args& args);
// A JSON array of objects with the numbers `px` and `py` (an empty array decodes).
Decoded<std::vector<MapPoint>> arg_points(std::string_view command, std::string_view key, const Args& args);

// The wrapper text around a decoding error.
std::string invalid_args(std::string_view command, std::string_view key, std::string_view error);

}  // namespace vo::commands
