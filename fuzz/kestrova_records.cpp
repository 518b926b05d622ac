// The readers of the platform's account, live-character and vault answers and of the token
// file, on any text: none may crash, and what one accepts must read back the same after it is
// written again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/base/json.h"
#include "src/kestrova/live_records.h"
#include "src/kestrova/records.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vo::kestrova;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto state = read_auth_state(text)) {
    auto again = read_auth_state(write_auth_state(*state));
    check(again.has_value() && *again == *state);
  }
  if (auto answer = read_exchange_response(text)) {
    // The token it hands out is stored and read back unchanged.
    auto stored = read_stored_token(write_stored_token({answer->token}));
    check(stored.has_value() && stored->token == answer->token);
  }
  if (auto stored = read_stored_token(text)) {
    auto again = read_stored_token(write_stored_token(*stored));
    check(again.has_value() && again->token == stored->token);
  }
  if (auto value = vo::json::parse_for_records(text)) {
    if (auto user = read_auth_user(*value)) {
      auto again = vo::json::parse_for_records(vo::json::write(auth_user_json(*user)));
      check(again.has_value());
      auto reread = read_auth_user(*again);
      check(reread.has_value() && *reread == *user);
    }
  }
  // Written texts are compared, not records: a number too large for a double reads as
  // infinite and is written as null, which reads back as absent.
  if (auto live = parse_live_dino_payload(text)) {
    std::string written = write_live_dino_payload(*live);
    auto again = parse_live_dino_payload(written);
    check(again.has_value() && write_live_dino_payload(*again) == written);
  }
  if (auto vault = parse_storage_payload(text)) {
    std::string written = write_storage_payload(*vault);
    auto again = parse_storage_payload(written);
    check(again.has_value() && write_storage_payload(*again) == written);
  }
  return 0;
}
