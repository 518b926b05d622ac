#pragma once
// The presence sender: after every applied position sample, at most one pass per 500 ms
// queues a presence update and, inside a room, a position message.
#include <mutex>
#include <optional>

#include "src/maproom/room_state.h"

namespace vo::maproom {

// Process-wide in the program, separate from the room record.
struct PresenceThrottle {
  std::mutex mu;
  std::optional<double> last_pass;  // monotonic seconds of the last call that passed
};

// x and y in world centimetres (z unused); heading in degrees, optional. A sample whose x or
// y is not finite is skipped before the throttle.
void send_presence_update(Room& room, PresenceThrottle& throttle, double x, double y, double z,
                          std::optional<double> heading);

}  // namespace vo::maproom
