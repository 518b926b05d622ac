#include "src/maproom/presence.h"

#include <cmath>

#include "src/maproom/room_commands.h"

namespace vo::maproom {

void send_presence_update(Room& room, PresenceThrottle& throttle, double x, double y, double /*z*/,
                          std::optional<double> heading) {
  // A position that is not finite would print "NaN" into the frame: skip the sample.
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  {
    std::lock_guard lock(throttle.mu);
    double now = room.clock().monotonic_seconds();
    if (throttle.last_pass && now - *throttle.last_pass < 0.5) return;
    // Stored before the connection is looked at: a call while disconnected opens a window too.
    throttle.last_pass = now;
  }
  bool in_room = false;
  {
    std::lock_guard lock(room.mu);
    in_room = room.shared && room.shared->pub.connected && room.shared->pub.room;
  }
  {
    std::lock_guard lock(room.mu);
    if (!room.shared || !room.shared->pub.connected) return;
  }
  std::string heading_part;
  if (heading && std::isfinite(*heading)) heading_part = R"(,"heading":)" + plain_decimal(*heading);
  std::optional<std::string> code;
  {
    std::lock_guard lock(room.mu);
    if (room.shared) code = room.shared->pub.room;
  }
  std::string room_part = code ? R"(,"roomCode":)" + json::write(json::Value(*code)) : "";
  std::string lat_long = R"("lat":)" + plain_decimal(x) + R"(,"long":)" + plain_decimal(y);
  send_room_message(room, R"({"type":"presence_update",)" + lat_long + heading_part + room_part + "}");
  if (in_room) send_room_message(room, R"({"type":"position",)" + lat_long + heading_part + "}");
}

}  // namespace vo::maproom
