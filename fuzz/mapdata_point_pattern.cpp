// The point and text-label patterns in use must find exactly the matches of their plain
// forms; any difference aborts. The number grammar must agree with itself on a round trip.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/json.h"
#include "src/mapdata/number.h"
#include "src/mapdata/patterns.h"

namespace {

std::vector<std::string> matches(const vo::mapdata::Pattern& p, std::string_view text, bool& complete) {
  std::vector<std::string> out;
  auto end = vo::mapdata::scan(p, text, [&](const vo::mapdata::Match& m) {
    std::string s = std::to_string(m.begin()) + "-" + std::to_string(m.end());
    for (int g = 1; g <= 4; ++g) s += "|" + std::string(m.group(g));
    out.push_back(std::move(s));
    return true;
  });
  complete = end != vo::mapdata::ScanEnd::LimitHit;
  return out;
}

void compare(const vo::mapdata::Pattern& in_use, const vo::mapdata::Pattern& plain, std::string_view text) {
  bool a = true, b = true;
  auto x = matches(in_use, text, a);
  auto y = matches(plain, text, b);
  if (!a) std::abort();  // the form in use never runs away
  if (b && x != y) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const vo::mapdata::Pattern plain_point("plain UE_POINT_RE", vo::mapdata::kUePointPlain);
  static const vo::mapdata::Pattern plain_label("plain TEXT_LABEL_RE", vo::mapdata::kTextLabelPlain);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  compare(vo::mapdata::ue_point_re().re, plain_point, text);
  compare(vo::mapdata::text_label_re().re, plain_label, text);

  if (auto v = vo::mapdata::parse_number(text.substr(0, 64)); v && std::isfinite(*v)) {
    std::string shown = vo::json::format_double(*v);
    auto back = vo::mapdata::parse_number(shown);
    if (!back || *back != *v) std::abort();
  }
  return 0;
}
