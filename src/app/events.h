#pragma once
// Events to the pages, and the state snapshot that a window catches up with when shown.
// An emission never fails towards its caller: a refused event leaves the warning
// "emit {} failed: {}" (event name and the shell's error text; never the payload).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/calibration.h"
#include "core/movement_tracker.h"
#include "src/base/json.h"
#include "src/shell/shell.h"

namespace vo::app {

class AppState;

void emit_event(shell::Shell& shell, std::string_view name, const json::Value& payload);
// Records written from their type keep their declared field order.
void emit_event(shell::Shell& shell, std::string_view name, const json::Ordered& payload);
// A payload already written as JSON text (hot paths write their records straight to text).
void emit_event_json(shell::Shell& shell, std::string_view name, const std::string& payload_json);
// An event without payload (sent as JSON null).
void emit_event(shell::Shell& shell, std::string_view name);

// What the snapshot needs of the position pipeline and the companion service client. An
// empty member leaves its event out of the snapshot.
struct SnapshotSources {
  // The trail payload of the tracker's segments on a calibration; called under the position lock.
  std::function<json::Ordered(const core::TrailSegments& segments, const core::RawCalibration& calibration)>
      build_trail_payload;
  // The current position payload, or none before the first sample; takes the position lock itself.
  std::function<std::optional<json::Ordered>()> get_current_position;
  // Emits the last character panel again, when one is stored.
  std::function<void()> resend_last_dino_update;
};

// Sends, in this order: "position://update" (when there is a position), "trail://changed",
// "settings://changed" with the whole document, "waypoints://changed", then the character
// panel again. Takes `position` and then `settings`, never together, and emits with no lock held.
void emit_state_snapshot(AppState& state, shell::Shell& shell, const SnapshotSources& sources);

}  // namespace vo::app
