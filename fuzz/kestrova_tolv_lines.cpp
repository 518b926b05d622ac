// The assistant's answer lines and the platform's refused answers, on any text: neither may
// crash; a gathered reply always has content, and it is written as JSON that reads back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/base/json.h"
#include "src/kestrova/chat.h"
#include "src/kestrova/graveyard.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vo::kestrova;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto reply = read_tolv_lines(text)) {
    check(!reply->content.empty());
    auto written = vo::json::parse(encode_tolv_chat_reply(*reply));
    check(written.has_value() && (*written)["content"] == reply->content);
  }
  if (auto value = vo::json::parse(text)) (void)answer_failure_text(*value, "fallback");
  return 0;
}
