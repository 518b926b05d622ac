#pragma once
// The token-mode worker: polls the overlay API for the player's character with the stored
// overlay token, turns it into the character panel, feeds the position pipeline, keeps the
// live-map preference in step and emits a character update after every poll but a refusal.
#include <cstdint>
#include <optional>
#include <string>

#include "src/dino/panel.h"
#include "src/vornpilot/companion.h"
#include "src/vornpilot/overlay_records.h"
#include "src/vornpilot/session.h"

namespace vo::vornpilot {

// Never fails; `lookup` gives the species figures (empty: none).
dino::DinoPanel panel_from_overlay_me(const OverlayMe& me, const CompanionConfig& config);

// One poll (the worker skeleton runs it between its waits).
PollEnd token_poll(Companion& c, const std::string& token, const VornpilotSettings& settings, PollState& state,
                   const CompanionHttp& http);

// The thread body started by vornpilot_apply.
void token_session_thread(Companion& c, std::string token, uint64_t my_generation);

}  // namespace vo::vornpilot
