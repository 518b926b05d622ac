/*
 * Wraps the room commands' module and adds a presence client that sends each position through the
 * one RoomClient, which the captured shared_ptr keeps alive.
 */
#include "src/maproom/running.h"

#include <utility>

namespace vo::maproom {

commands::Module running_module(std::shared_ptr<RoomClient> client) {
  commands::Module m = module(client);
  RoomClient* c = client.get();
  m.clients.provide(std::make_shared<commands::PresenceClient>(
      commands::PresenceClient{[client, c](double x_cm, double y_cm, std::optional<double> heading_deg) {
        send_presence_update(c->room, c->throttle, x_cm, y_cm, 0.0, heading_deg);
      }}));
  return m;
}

}  // namespace vo::maproom
