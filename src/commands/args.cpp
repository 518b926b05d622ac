/*
 * Reads a command's arguments out of one JSON payload and turns each failure into the text the
 * caller gets back. Args holds the parsed value, the source text and a flag for a payload that did
 * not parse. A decoder first fetches its key through required or optional, which check that flag
 * before they look the key up, then converts the value with a json reader. Errors travel as the
 * unexpected side of Decoded, already wrapped by invalid_args, so a decoder passes on a fetch
 * error unchanged.
 */
#include "src/commands/args.h"

#include <fmt/format.h>

namespace vo::commands {

namespace {

bool only_blanks(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

// The value of a key that must be present (null counts as present).
Decoded<const json::Value*> required(std::string_view command, std::string_view key, const Args& args) {
  // Checked before the lookup, because find also gives nullptr for a raw payload and the error
  // would then read as a missing key.
  if (args.raw_bytes()) {
    return std::unexpected(invalid_args(
        command, key,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key)));
  }
  const json::Value* v = args.find(key);
  if (!v) {
    return std::unexpected(
        invalid_args(command, key, fmt::format("command {} missing required key {}", command, key)));
  }
  return v;
}

// The value of an optional key: nullptr when absent or null.
Decoded<const json::Value*> optional(std::string_view command, std::string_view key, const Args& args) {
  if (args.raw_bytes()) {
    return std::unexpected(invalid_args(
        command, key,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key)));
  }
  const json::Value* v = args.find(key);
  // A null pointer here is a success that means no value. Callers therefore test twice: first the
  // Decoded for an error, then the pointer inside it.
  if (!v || v->is_null()) return nullptr;
  return v;
}

// Adds the command and key to a json reader's bare error; a good value is moved through unchanged.
template <class T>
Decoded<T> wrap(std::string_view command, std::string_view key, std::expected<T, std::string> r) {
  if (!r) return std::unexpected(invalid_args(command, key, r.error()));
  return std::move(*r);
}

}  // namespace

std::string invalid_args(std::string_view command, std::string_view key, std::string_view error) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, error);
}

Args Args::parse(std::string_view args_json) {
  Args a;
  if (only_blanks(args_json)) {
    // The text stays empty here, which find_for_records never gets to parse: an empty object has
    // no keys, so it returns at its first check.
    a.value_ = json::Value::object();
    return a;
  }
  auto v = json::parse(args_json);
  if (!v) {
    // Not an error yet: the call fails only when a decoder asks for a key, so a command that reads
    // no arguments still accepts such a payload.
    a.raw_bytes_ = true;
    return a;
  }
  a.value_ = std::move(*v);
  a.text_ = std::string(args_json);
  return a;
}

Args Args::object(json::Value v) {
  Args a;
  // The text must be written before the value is moved away on the next line.
  a.text_ = json::write(v);
  a.value_ = std::move(v);
  return a;
}

std::optional<json::Value> Args::find_for_records(std::string_view key) const {
  // Absent keys and raw payloads end here, before the second parse is paid for.
  if (!find(key)) return std::nullopt;
  auto doc = json::parse_for_records(text_);  // the same text parsed above, so it parses again
  if (!doc || !doc->is_object()) return std::nullopt;
  auto it = doc->find(key);
  if (it == doc->end()) return std::nullopt;
  // The document is local to this call, so the value is moved out of it rather than pointed to.
  return std::move(*it);
}

const json::Value* Args::find(std::string_view key) const {
  // JSON such as 5 or [1] parses but has no keys, so each lookup in it counts as absent.
  if (raw_bytes_ || !value_.is_object()) return nullptr;
  auto it = value_.find(key);
  // The pointer leads into this Args object, so it must not be used after the object is gone or
  // changed.
  return it == value_.end() ? nullptr : &*it;
}

Decoded<std::string> arg_text(std::string_view command, std::string_view key, const Args& args) {
  auto v = required(command, key, args);
  if (!v) return std::unexpected(v.error());
  return wrap(command, key, json::as_string(**v));
}

Decoded<std::optional<std::string>> arg_opt_text(std::string_view command, std::string_view key, const Args& args) {
  auto v = optional(command, key, args);
  if (!v) return std::unexpected(v.error());
  // Absent or null gives an empty optional as a success; a value of the wrong type still fails
  // below.
  if (!*v) return std::optional<std::string>();
  auto s = wrap(command, key, json::as_string(**v));
  if (!s) return std::unexpected(s.error());
  return std::optional<std::string>(std::move(*s));
}

Decoded<bool> arg_flag(std::string_view command, std::string_view key, const Args& args) {
  auto v = required(command, key, args);
  if (!v) return std::unexpected(v.error());
  return wrap(command, key, json::as_bool(**v));
}

Decoded<double> arg_number(std::string_view command, std::string_view key, const Args& args) {
  auto v = required(command, key, args);
  if (!v) return std::unexpected(v.error());
  return wrap(command, key, json::as_f64(**v));
}

Decoded<json::Value> arg_json(std::string_view command, std::string_view key, const Args& args) {
  auto v = required(command, key, args);
  if (!v) return std::unexpected(v.error());
  // Copies the value, so the result does not depend on the life of args.
  return **v;
}

Decoded<std::optional<json::Value>> arg_opt_json(std::string_view command, std::string_view key, const Args& args) {
  auto v = optional(command, key, args);
  if (!v) return std::unexpected(v.error());
  if (!*v) return std::optional<json::Value>();
  return std::optional<json::Value>(**v);
}

Decoded<std::vector<MapPoint>> arg_points(std::string_view command, std::string_view key, const Args& args) {
  auto v = required(command, key, args);
  if (!v) return std::unexpected(v.error());
  const json::Value& list = **v;
  // An object or a text is refused here, before the loop; an empty array passes and gives an empty
  // list.
  if (!list.is_array()) return std::unexpected(invalid_args(command, key, json::invalid_type(list, "a sequence")));
  std::vector<MapPoint> points;
  points.reserve(list.size());
  for (const json::Value& item : list) {
    json::RecordReader r(item, "struct MapPoint");
    MapPoint p;
    r.req_f64("px", p.px);
    r.req_f64("py", p.py);
    // One check after both reads covers either field. The first bad item fails the whole argument,
    // and the points read before it are dropped.
    if (!r.ok()) return std::unexpected(invalid_args(command, key, *r.error()));
    points.push_back(p);
  }
  return points;
}

}  // namespace vo::commands
