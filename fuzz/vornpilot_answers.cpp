// The companion client's readers of outside text, on any input: the overlay API's character
// and live-map answers, a pasted token or token link, and the token file. None may crash; a
// token file it accepts reads back the same after it is written again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/base/json.h"
#include "src/vornpilot/credential_store.h"
#include "src/vornpilot/overlay_records.h"
#include "src/vornpilot/token_sign_in.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vo::vornpilot;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto value = vo::json::parse(text)) {
    auto me = read_overlay_me(*value);
    auto again = read_overlay_me(*value);
    check(me.has_value() == again.has_value());
    if (me) check(*me == *again);
    else check(me.error().starts_with("invalid type: "));
    (void)read_overlay_map(*value);
  }
  if (auto token = read_overlay_token(text)) {
    auto reread = read_overlay_token(write_overlay_token(*token));
    check(reread.has_value() && *reread == *token);
  }
  if (auto pair = token_from_text(text)) check(!pair->token.empty() || text.find("token=") != std::string_view::npos);
  return 0;
}
