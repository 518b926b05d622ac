/*
 * Parses JSON text into nlohmann trees, writes trees back as text, and pulls typed fields out of
 * parsed objects. The three parse functions share one SAX handler that builds the tree in place,
 * and the four write functions share one loop, differing in tree type and indent. Record reading
 * depends on how the tree was parsed: `lookup` can refuse a repeated key only when
 * `parse_for_records` has filed the repeat under a marked name. String quoting and number layout
 * are shared with the reader's error texts, so a value looks the same in both.
 */
#include "src/base/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <vector>

namespace vo::json {
namespace {

// The loop variable is unsigned so that bytes from 0x80 up, the parts of multi-byte UTF-8, fail
// the `c < 0x20` test and pass through unchanged. As signed chars they would be negative and end
// up escaped.
void write_string(std::string& out, const std::string& s) {
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          static const char* hex = "0123456789abcdef";
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

// One open container of the writer: the container and the next member to write.
template <class J>
struct OpenContainer {
  // Borrowed from the tree being written, which must stay alive and unchanged until the writer is
  // done.
  const J* container;
  typename J::const_iterator next;
  bool first = true;
};

template <class J>
void write_scalar(std::string& out, const J& v) {
  switch (v.type()) {
    case nlohmann::detail::value_t::boolean:
      out += v.template get<bool>() ? "true" : "false";
      break;
    case nlohmann::detail::value_t::number_integer:
      out += std::to_string(v.template get<int64_t>());
      break;
    // Kept apart from the signed case because a value above INT64_MAX would come out negative
    // through int64_t.
    case nlohmann::detail::value_t::number_unsigned:
      out += std::to_string(v.template get<uint64_t>());
      break;
    case nlohmann::detail::value_t::number_float:
      out += format_double(v.template get<double>());
      break;
    case nlohmann::detail::value_t::string:
      write_string(out, v.template get_ref<const std::string&>());
      break;
    default:  // null, discarded, binary
      out += "null";
      break;
  }
}

// Writes with an explicit stack of open containers, so that no depth of nesting can
// overflow the call stack.
template <class J>
void write_value(std::string& out, const J& root, int indent) {
  auto newline = [&](size_t d) {
    out.push_back('\n');
    out.append(static_cast<size_t>(indent) * d, ' ');
  };
  std::vector<OpenContainer<J>> open;
  // Writes `v` in full when it is a scalar or empty; opens it otherwise.
  auto start = [&](const J& v) {
    if (v.is_object() || v.is_array()) {
      // An empty container is finished here and never opened, so pretty output has "{}" or "[]"
      // with no line break inside.
      if (v.empty()) {
        out += v.is_object() ? "{}" : "[]";
        return;
      }
      out.push_back(v.is_object() ? '{' : '[');
      open.push_back({&v, v.cbegin()});
      return;
    }
    write_scalar(out, v);
  };
  start(root);
  while (!open.empty()) {
    OpenContainer<J>& top = open.back();
    const J& c = *top.container;
    if (top.next == c.cend()) {
      bool object = c.is_object();
      // The pop comes before the newline so that the stack size is the depth of the closing
      // bracket. For {"a":[1]} with indent 2, the 1 is indented by four spaces, the ] by two and
      // the } by none.
      open.pop_back();
      if (indent) newline(open.size());
      out.push_back(object ? '}' : ']');
      continue;
    }
    if (!top.first) out.push_back(',');
    top.first = false;
    if (indent) newline(open.size());
    // The iterator is copied out and the parent moved past this member before the member is
    // started. When a nested container closes and the parent is on top again, it goes on with the
    // following member.
    auto it = top.next++;
    if (c.is_object()) {
      write_string(out, it.key());
      out += indent ? ": " : ":";
    }
    start(*it);  // may invalidate `top`
  }
}

// Builds a tree while parsing; a key repeated inside one object is kept under a marked
// name so record readers can refuse it ("duplicate field `x`") instead of silently
// taking the last value.
template <class J>
class TreeBuilder : public nlohmann::json_sax<J> {
 public:
  explicit TreeBuilder(bool mark_duplicates) : mark_duplicates_(mark_duplicates) {}
  using number_integer_t = typename J::number_integer_t;
  using number_unsigned_t = typename J::number_unsigned_t;
  using number_float_t = typename J::number_float_t;
  using string_t = typename J::string_t;
  using binary_t = typename J::binary_t;

  bool null() override { return put(J(nullptr)); }
  bool boolean(bool b) override { return put(J(b)); }
  bool number_integer(number_integer_t n) override { return put(J(n)); }
  bool number_unsigned(number_unsigned_t n) override { return put(J(n)); }
  bool number_float(number_float_t n, const string_t&) override { return put(J(n)); }
  bool string(string_t& s) override { return put(J(s)); }
  bool binary(binary_t&) override { return put(J(nullptr)); }
  bool start_object(std::size_t) override { return open(J::object()); }
  bool key(string_t& k) override {
    J& obj = *stack_.back();
    // The first value stays under the plain key and all later ones share the marked key:
    // {"a":1,"a":2,"a":3} leaves 1 under "a" and 3 under the marked name. Without marking, `put`
    // overwrites the plain key.
    key_ = (mark_duplicates_ && obj.contains(k)) ? std::string(kDuplicateMarker) + k : k;
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(J::array()); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  J root;
  std::string error_;

 private:
  bool open(J container) {
    // Checked before the new container is added, so 256 may be open at once and the 257th is
    // refused. Returning false stops the parser without a call to `parse_error`, which is why the
    // text is set here.
    if (stack_.size() >= kMaxDepth) {
      error_ = fmt::format("nesting deeper than {} levels", kMaxDepth);
      return false;
    }
    return put(std::move(container));
  }
  bool put(J v) {
    bool container = v.is_object() || v.is_array();
    // Points at the value where it now lives in the tree, not at the moved-from `v`, so that
    // members parsed later are added to the tree itself.
    J* slot;
    if (stack_.empty()) {
      root = std::move(v);
      slot = &root;
    } else {
      J& parent = *stack_.back();
      if (parent.is_array()) {
        parent.push_back(std::move(v));
        slot = &parent.back();
      } else {
        parent[key_] = std::move(v);
        slot = &parent[key_];
      }
    }
    if (container) stack_.push_back(slot);
    return true;
  }
  bool mark_duplicates_;
  // The open containers, outermost first, as pointers into `root`. They stay valid because a
  // container gains no further member while one of its children is open; adding to a parent
  // earlier could move the child's storage.
  std::vector<J*> stack_;
  // The name for the next value in the current object. One string is enough for any depth, since
  // `put` uses it before a nested object can bring its own keys.
  std::string key_;
};

// nlohmann's messages start with "[json.exception.parse_error.101] "; keep what follows.
std::string clean_error(std::string what) {
  // The depth error is made here without nlohmann's prefix, so it fails the test and is returned
  // whole.
  auto pos = what.find("] ");
  if (what.starts_with("[json.exception") && pos != std::string::npos) what = what.substr(pos + 2);
  return what;
}

template <class J>
std::expected<J, std::string> parse_into(std::string_view text, bool mark_duplicates) {
  TreeBuilder<J> builder(mark_duplicates);
  // The last two arguments demand that nothing but whitespace follows the document and that
  // comments count as errors.
  bool ok = J::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true, false);
  if (!ok) return std::unexpected(clean_error(builder.error_.empty() ? "invalid JSON" : builder.error_));
  return std::move(builder.root);
}

}  // namespace

// The shortest digits that read back (std::to_chars), laid out as the common JSON
// writers do: plain decimals while the decimal point falls within 16 digits of the first
// one (and for fractions down to 0.00001), scientific otherwise ("1e17", "1.5e-7").
std::string format_double(double d) {
  if (!std::isfinite(d)) return "null";
  char buf[64];
  // With no precision given, to_chars picks the shortest round-trip digits. No double needs 64
  // characters in this form, so `ec` is not consulted.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(end - buf));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  // The exponent carries a sign and at least two digits, as in "+03", which atoi reads as 3.
  int exp10 = std::atoi(std::string(sci.substr(e + 1)).c_str());
  int length = static_cast<int>(digits.size());
  int kk = exp10 + 1;  // position of the decimal point after the first digit
  if (digits == "0") {
    out += "0.0";
  } else if (length <= kk && kk <= 16) {
    // 1500 arrives as "1.5e+03": digits "15" and kk 4, so two zeros are added and the result is
    // "1500.0".
    out += digits;
    out.append(static_cast<size_t>(kk - length), '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    // 12.34 has digits "1234" and kk 2, so the point goes after "12".
    out += digits.substr(0, static_cast<size_t>(kk));
    out.push_back('.');
    out += digits.substr(static_cast<size_t>(kk));
  } else if (-5 < kk && kk <= 0) {
    // 0.00015 arrives as "1.5e-04", so kk is -3 and three zeros stand between the point and "15".
    // At 0.000001 kk is -5 and the scientific form takes over.
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else {
    // 1e16 has kk 17 and lands here as "1e16"; a lone digit gets no point.
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out += "e" + std::to_string(kk - 1);
  }
  return out;
}

std::string write(const Value& v) {
  std::string out;
  write_value(out, v, 0);
  return out;
}
std::string write(const Ordered& v) {
  std::string out;
  write_value(out, v, 0);
  return out;
}
std::string write_pretty(const Value& v) {
  std::string out;
  write_value(out, v, 2);
  return out;
}
std::string write_pretty(const Ordered& v) {
  std::string out;
  write_value(out, v, 2);
  return out;
}

size_t depth(const Value& v) {
  // Depth-first with an explicit stack of (value, its depth).
  size_t deepest = 0;
  std::vector<std::pair<const Value*, size_t>> todo{{&v, 0}};
  while (!todo.empty()) {
    // Copied out before the pop, which destroys the entry; the pushes below may also move the
    // whole vector.
    auto [value, d] = todo.back();
    todo.pop_back();
    if (!value->is_structured()) continue;
    // `d` counts the containers around this one, so the container itself adds one even when it is
    // empty.
    deepest = std::max(deepest, d + 1);
    for (const auto& member : *value) todo.push_back({&member, d + 1});
  }
  return deepest;
}

std::expected<Value, std::string> parse(std::string_view text) { return parse_into<Value>(text, false); }
std::expected<Value, std::string> parse_for_records(std::string_view text) { return parse_into<Value>(text, true); }
std::expected<Ordered, std::string> parse_ordered(std::string_view text) { return parse_into<Ordered>(text, false); }

Value without_duplicate_marks(Value v) {
  // Top-down with an explicit stack: each object first takes the last values of its repeated
  // keys (the marked key holds the last one), then its members are visited.
  std::vector<Value*> todo{&v};
  while (!todo.empty()) {
    Value* value = todo.back();
    todo.pop_back();
    if (value->is_object()) {
      // The names are collected first because erasing inside the loop would invalidate its
      // iterator.
      std::vector<std::string> marked;
      for (auto it = value->begin(); it != value->end(); ++it)
        if (std::string_view(it.key()).starts_with(kDuplicateMarker)) marked.push_back(it.key());
      for (const std::string& key : marked) {
        (*value)[key.substr(kDuplicateMarker.size())] = std::move((*value)[key]);
        value->erase(key);
      }
    }
    // Members are queued only after the marked ones are gone; a pointer taken earlier could refer
    // to an erased value.
    if (value->is_structured())
      for (auto& member : *value) todo.push_back(&member);
  }
  return v;
}

std::string describe_unexpected(const Value& v) {
  switch (v.type()) {
    case nlohmann::detail::value_t::null: return "null";
    case nlohmann::detail::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>() ? "true" : "false");
    case nlohmann::detail::value_t::number_integer: return fmt::format("integer `{}`", v.get<int64_t>());
    case nlohmann::detail::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<uint64_t>());
    case nlohmann::detail::value_t::number_float: return fmt::format("floating point `{}`", format_double(v.get<double>()));
    case nlohmann::detail::value_t::string: {
      std::string quoted;
      // Quoted and escaped as in written JSON, so a line feed inside the string shows as \n and
      // does not break the message.
      write_string(quoted, v.get_ref<const std::string&>());
      return "string " + quoted;
    }
    case nlohmann::detail::value_t::array: return "sequence";
    case nlohmann::detail::value_t::object: return "map";
    default: return "unknown";
  }
}

std::string invalid_type(const Value& got, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_unexpected(got), expected);
}

std::expected<double, std::string> as_f64(const Value& v) {
  // Integers are accepted too, so 5 reads as 5.0; beyond 2^53 the conversion may round.
  if (v.is_number()) return v.get<double>();
  return std::unexpected(invalid_type(v, "f64"));
}

std::expected<int64_t, std::string> as_i64(const Value& v) {
  // nlohmann's is_number_integer is also true for unsigned values, hence the second test. The
  // parser stores non-negative integers as unsigned, so a plain 5 takes the branch below, while
  // 5.0 is a float and is refused.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u <= static_cast<uint64_t>(INT64_MAX)) return static_cast<int64_t>(u);
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected i64", u));
  }
  return std::unexpected(invalid_type(v, "i64"));
}

std::expected<uint64_t, std::string> as_u64(const Value& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    // A signed value that is not negative comes from a tree built in code, since the parser would
    // have made it unsigned.
    if (i >= 0) return static_cast<uint64_t>(i);
    return std::unexpected(fmt::format("invalid value: integer `{}`, expected u64", i));
  }
  return std::unexpected(invalid_type(v, "u64"));
}

std::expected<bool, std::string> as_bool(const Value& v) {
  if (v.is_boolean()) return v.get<bool>();
  return std::unexpected(invalid_type(v, "a boolean"));
}

std::expected<std::string, std::string> as_string(const Value& v) {
  if (v.is_string()) return v.get<std::string>();
  return std::unexpected(invalid_type(v, "a string"));
}

RecordReader::RecordReader(const Value& v, std::string_view what) {
  if (v.is_object()) {
    // Only the address is kept, so the value must outlive the reader. For a non-object it stays
    // null, and the error set instead makes `lookup` return before using it.
    obj_ = &v;
  } else {
    error_ = invalid_type(v, what);
  }
}

bool RecordReader::fail(std::string message) {
  if (!error_) error_ = std::move(message);
  return false;
}

bool RecordReader::lookup(std::string_view key, const Value*& found) {
  // On this path `found` is left unset, so callers must test the result before they look at it.
  if (error_) return false;
  found = nullptr;
  auto it = obj_->find(std::string(key));
  if (it == obj_->end()) return true;
  // The parser makes a marked key only after the plain one exists, so looking for it once the
  // plain key is found misses no repeat.
  if (obj_->contains(std::string(kDuplicateMarker) + std::string(key))) return fail(fmt::format("duplicate field `{}`", key));
  found = &*it;
  return true;
}

namespace {
template <class T, class Conv>
bool read_required(RecordReader& r, const Value* found, std::string_view key, T& out, Conv conv,
                   const std::function<bool(std::string)>& fail) {
  (void)r;
  // A null member does count as found: it goes to the converter and fails as "invalid type: null,
  // expected ...". On any failure `out` keeps its earlier value.
  if (!found) return fail(fmt::format("missing field `{}`", key));
  auto v = conv(*found);
  if (!v) return fail(v.error());
  out = std::move(*v);
  return true;
}
template <class T, class Conv>
bool read_optional(const Value* found, std::optional<T>& out, Conv conv, const std::function<bool(std::string)>& fail) {
  // An explicit null is treated like an absent key, and both clear whatever `out` held before.
  if (!found || found->is_null()) {
    out.reset();
    return true;
  }
  auto v = conv(*found);
  if (!v) return fail(v.error());
  out = std::move(*v);
  return true;
}
}  // namespace

// The helpers are free functions and cannot call the private `fail`, so each generated member
// hands it over in a lambda.
#define VO_RECORD_READERS(NAME, TYPE, CONV)                                           \
  bool RecordReader::req_##NAME(std::string_view key, TYPE& out) {                    \
    const Value* f;                                                                   \
    if (!lookup(key, f)) return false;                                                \
    return read_required(*this, f, key, out, CONV, [this](std::string m) { return fail(std::move(m)); }); \
  }
VO_RECORD_READERS(string, std::string, as_string)
VO_RECORD_READERS(f64, double, as_f64)
VO_RECORD_READERS(i64, int64_t, as_i64)
VO_RECORD_READERS(u64, uint64_t, as_u64)
VO_RECORD_READERS(bool, bool, as_bool)
#undef VO_RECORD_READERS

#define VO_OPTIONAL_READERS(NAME, TYPE, CONV)                                          \
  bool RecordReader::opt_##NAME(std::string_view key, std::optional<TYPE>& out) {      \
    const Value* f;                                                                    \
    if (!lookup(key, f)) return false;                                                 \
    return read_optional(f, out, CONV, [this](std::string m) { return fail(std::move(m)); }); \
  }
VO_OPTIONAL_READERS(string, std::string, as_string)
VO_OPTIONAL_READERS(f64, double, as_f64)
VO_OPTIONAL_READERS(i64, int64_t, as_i64)
VO_OPTIONAL_READERS(bool, bool, as_bool)
#undef VO_OPTIONAL_READERS

bool RecordReader::req_value(std::string_view key, Value& out) {
  const Value* f;
  if (!lookup(key, f)) return false;
  // Only absence is an error here; an explicit null is a valid value and is copied. Repeated keys
  // nested inside the copy are still under their marked names.
  if (!f) return fail(fmt::format("missing field `{}`", key));
  out = *f;
  return true;
}

bool RecordReader::opt_value(std::string_view key, std::optional<Value>& out) {
  const Value* f;
  if (!lookup(key, f)) return false;
  if (f && !f->is_null()) {
    out = *f;
  } else {
    out.reset();
  }
  return true;
}

}  // namespace vo::json
