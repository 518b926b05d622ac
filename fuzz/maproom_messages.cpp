// The room server's messages on any bytes: each line of the input is one received text,
// applied in order to a room that starts connected inside a room. Every announced state and
// every forwarded message must be valid JSON, and the state's lists must stay sound.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/calibration.h"
#include "src/base/json.h"
#include "src/maproom/messages.h"
#include "src/maproom/room_state.h"

namespace {

using namespace vo::maproom;

void check(bool ok) {
  if (!ok) std::abort();
}

Room make_room(int* events, bool degenerate) {
  RoomEnv env;
  env.emit = [events](std::string_view, const std::string& payload) {
    ++*events;
    check(vo::json::parse(payload).has_value());
  };
  vo::core::RawCalibration cal = vo::core::default_calibration();
  if (degenerate) cal.max_Y = cal.min_Y;  // non-finite pixels must still write as JSON
  env.calibration = [cal] { return cal; };
  env.start_connection = [](Room&) {};
  return Room(std::move(env));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  int events = 0;
  bool degenerate = !input.empty() && input.front() == '!';
  Room room = make_room(&events, degenerate);
  with_shared_created(room, [](MaproomShared& s) {
    s.pub.connected = true;
    s.pub.room = "AB12CD";
    s.pub.playerId = "me";
    s.pendingRoom = "AB12CD";
  });
  while (!input.empty()) {
    size_t nl = input.find('\n');
    std::string_view line = input.substr(0, nl);
    handle_room_message(room, line);
    input = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
  }
  MaproomState st = room_state_snapshot(room);
  for (const auto& l : st.lines) check(l.points.size() >= 2);
  for (const auto& p : st.players) check(!p.id.empty());
  check(vo::json::parse(write_state_json(st)).has_value());
  return 0;
}
