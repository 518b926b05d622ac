#pragma once
// The two neighbours the position road calls but does not own, as function objects that
// start-up fills in. Until the map-room client and the platform client exist, the defaults
// below stand in for them.
#include <functional>
#include <optional>

#include "src/commands/clients.h"

namespace vo::position {

// Hands a position (world centimetres) and the heading, when there is one, to the map-room
// presence sender. Called for every sample; the sender keeps its own rate limit and never
// fails towards the caller.
using PresenceSender = std::function<void(double x_cm, double y_cm, std::optional<double> heading_deg)>;

// The platform access rule: true only while the signed-in user is a member of the
// community's guild. May block for one network request; called from the clipboard thread.
using AccessRule = std::function<bool()>;

// Shares nothing; the first call logs one debug line saying so.
PresenceSender presence_not_connected();

// The presence sink among `clients`, or `presence_not_connected` when none was provided.
PresenceSender presence_sender(const commands::Clients& clients);

// Allows nothing: without the platform client nobody can be signed in, so no clipboard
// position is applied.
AccessRule access_not_allowed();

}  // namespace vo::position
