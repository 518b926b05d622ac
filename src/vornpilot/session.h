#pragma once
// Companion session control: the companion settings as read, the start and stop of the one
// worker through the generation counter, the rules both workers share (their client, the
// poll loop with its back-off wait, the failure count, the once-only expired notice, the
// live-map state), the live-map switch of `vornpilot.use_map_position`, and the commands
// `vornpilot_apply`, `vornpilot_state` and `vornpilot_logout`.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "src/app/settings_view.h"
#include "src/base/json.h"
#include "src/dino/panel.h"
#include "src/vornpilot/companion.h"

namespace vo::vornpilot {

struct VornpilotSettings {
  bool enabled = false;
  std::string auth_mode = "legacy";
  std::string domain;
  double poll_interval_s = 10;  // always at least 5
  bool use_map_position = false;
  // Only the exact text "token" selects the token mode.
  bool token_mode() const { return auth_mode == "token"; }
};

// From the settings (missing keys and other kinds take the fallbacks).
VornpilotSettings companion_settings_of(const app::SettingsView& settings);
// Under the settings lock, afresh on every call.
VornpilotSettings read_companion_settings(Companion& c);

// The wait after a poll: min(max(interval, 5) x 2^min(failures, 6), 300) seconds.
double poll_wait_seconds(double poll_interval_s, uint32_t failures);

// Per-worker poll state, kept on the worker's own thread.
struct PollState {
  uint32_t failures = 0;  // saturating
  bool expired_notified = false;
  std::optional<bool> live_map;  // none: undecided
  void failed() {
    if (failures != UINT32_MAX) ++failures;
  }
  void panel_emitted() {
    failures = 0;
    expired_notified = false;
  }
};

enum class PollEnd { Continue, Stop };
// One poll of a worker with its poll's settings and its client; may end the worker.
using Poll = std::function<PollEnd(const VornpilotSettings& settings, PollState& state, const CompanionHttp& http)>;

// The worker skeleton: build the client (retrying every 5 s), then poll and wait until the
// generation is stale or the poll ends the worker.
void run_companion_worker(Companion& c, uint64_t my_generation, const Poll& poll);
// Sleeps the wait in 0.5 s steps; false as soon as the generation is stale.
bool wait_while_current(Companion& c, uint64_t my_generation, double seconds);

// The once-per-run-of-refusals "dino://auth-expired" with `payload` as its JSON string.
void notice_expired(Companion& c, PollState& state, const std::string& payload);
// What a poll learnt of the live map; the setting follows a change.
void note_live_map(Companion& c, PollState& state, bool available);
// Switches `vornpilot.use_map_position` from the live-map availability.
void set_live_map_available(Companion& c, bool available);

// The translation gate: unless `language` is "en", the quests get their Vietnamese texts.
void translate_panel_quests(Companion& c, std::vector<dino::PanelQuest>& quests, const CompanionHttp& http);

// Hands the update to the store and the pages.
void emit_companion_update(Companion& c, dino::DinoUpdate update);

void vornpilot_apply(Companion& c);
void stop_companion_worker(Companion& c);
// VornpilotStatus as JSON: loggedIn, authMode, tokenPresent, lastUpdate (in this order).
std::string vornpilot_state(Companion& c);
std::expected<void, std::string> vornpilot_logout(Companion& c);

// Milliseconds since 1970 on the companion's clock, 0 before 1970.
uint64_t now_ms(Companion& c);

}  // namespace vo::vornpilot
