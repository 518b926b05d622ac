// The JSON reader and the strict record reader on any bytes: parse (generic, ordered and
// for records), read a record of every field kind, and write what was read. Whatever is
// accepted must be written as JSON that reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/base/json.h"

namespace {

using vo::json::Value;

void check(bool ok) {
  if (!ok) std::abort();
}

void read_record(const Value& v) {
  vo::json::RecordReader r(v, "struct Sample");
  std::string s;
  std::optional<std::string> os;
  double f = 0;
  std::optional<double> of;
  int64_t i = 0;
  std::optional<int64_t> oi;
  uint64_t u = 0;
  bool b = false;
  std::optional<bool> ob;
  Value any;
  std::optional<Value> oany;
  r.req_string("name", s);
  r.opt_string("note", os);
  r.req_f64("x", f);
  r.opt_f64("y", of);
  r.req_i64("n", i);
  r.opt_i64("m", oi);
  r.req_u64("u", u);
  r.req_bool("on", b);
  r.opt_bool("off", ob);
  r.req_value("v", any);
  r.opt_value("w", oany);
  check(r.ok() != r.error().has_value());
  for (const auto& member : v.is_structured() ? v : Value::array()) {
    (void)vo::json::as_f64(member);
    (void)vo::json::as_i64(member);
    (void)vo::json::as_u64(member);
    (void)vo::json::as_bool(member);
    (void)vo::json::as_string(member);
    (void)vo::json::describe_unexpected(member);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto records = vo::json::parse_for_records(text)) {
    check(vo::json::depth(*records) <= vo::json::kMaxDepth);
    read_record(*records);
  }
  if (auto v = vo::json::parse(text)) {
    check(vo::json::depth(*v) <= vo::json::kMaxDepth);
    read_record(*v);
    // What the writers give reads back, and writing that again gives the same bytes.
    for (const std::string& written : {vo::json::write(*v), vo::json::write_pretty(*v)}) {
      auto back = vo::json::parse(written);
      check(back.has_value());
      check(vo::json::write(*back) == vo::json::write(*v));
    }
  }
  if (auto o = vo::json::parse_ordered(text)) {
    auto back = vo::json::parse_ordered(vo::json::write(*o));
    check(back.has_value() && vo::json::write(*back) == vo::json::write(*o));
  }
  return 0;
}
