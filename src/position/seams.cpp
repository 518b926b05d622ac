/*
 * Chooses the presence sender from a client set and supplies the defaults: one drops positions,
 * the other refuses access.
 */
#include "src/position/seams.h"

#include <atomic>
#include <memory>

#include "src/base/log.h"
#include "src/commands/rules.h"

namespace vo::position {

PresenceSender presence_not_connected() {
  // Shared by copies of the returned function, so they log once between them; exchange settles a
  // race between threads.
  auto logged = std::make_shared<std::atomic<bool>>(false);
  return [logged](double, double, std::optional<double>) {
    if (!logged->exchange(true)) {
      VO_DEBUG("vaelmor_overlay_lib::presence", "presence: no map-room client; positions are not shared");
    }
  };
}

PresenceSender presence_sender(const commands::Clients& clients) {
  if (const auto* sink = clients.find<commands::PresenceClient>(); sink && sink->send) return sink->send;
  return presence_not_connected();
}

AccessRule access_not_allowed() {
  return [] { return false; };
}

}  // namespace vo::position
