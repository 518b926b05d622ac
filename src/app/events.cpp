/*
 * Sends events to the pages through the shell. The emit_event overloads write their payload as
 * text and pass it to emit_event_json, where a refusal ends as a warning. emit_state_snapshot uses
 * them to send the current state again, leaving out what its sources do not supply.
 */
#include "src/app/events.h"

#include <exception>
#include <string>

#include "src/app/app_state.h"
#include "src/app/event_names.h"
#include "src/base/log.h"

namespace vo::app {

namespace {

constexpr const char* kTarget = "vaelmor_overlay_lib::events";

// A template for both JSON types, so an Ordered payload is written directly and keeps its field
// order. A payload that cannot be written drops the event.
template <class Json>
void emit_serialised(shell::Shell& shell, std::string_view name, const Json& payload) {
  std::string text;
  try {
    text = json::write(payload);
  } catch (const std::exception& e) {  // e.g. a text that is not valid UTF-8
    VO_WARN(kTarget, "emit {} failed: {}", name, e.what());
    return;
  }
  emit_event_json(shell, name, text);
}

}  // namespace

void emit_event_json(shell::Shell& shell, std::string_view name, const std::string& payload_json) {
  shell::Result r = shell.emit(std::string(name), payload_json);
  if (!r) VO_WARN(kTarget, "emit {} failed: {}", name, r.error());
}

void emit_event(shell::Shell& shell, std::string_view name, const json::Value& payload) {
  emit_serialised(shell, name, payload);
}

void emit_event(shell::Shell& shell, std::string_view name, const json::Ordered& payload) {
  emit_serialised(shell, name, payload);
}

void emit_event(shell::Shell& shell, std::string_view name) { emit_serialised(shell, name, json::Value()); }

void emit_state_snapshot(AppState& state, shell::Shell& shell, const SnapshotSources& sources) {
  core::RawCalibration calibration = current_calibration(state);
  std::optional<json::Ordered> trail;
  if (sources.build_trail_payload) {
    // Only the building happens under the position lock; the event goes out further down.
    // get_current_position takes that lock itself, so it must stay outside this call.
    trail = state.position.with(
        [&](const core::MovementTracker& t) { return sources.build_trail_payload(t.segments(), calibration); });
  }
  if (sources.get_current_position) {
    if (auto position = sources.get_current_position()) emit_event(shell, events::kPositionUpdate, *position);
  }
  if (trail) emit_event(shell, events::kTrailChanged, *trail);
  // Working on a copy means no settings lock is held while the shell is called.
  json::Value settings = state.settings.copy();
  emit_event(shell, events::kSettingsChanged, settings);
  emit_event(shell, events::kWaypointsChanged);
  if (sources.resend_last_dino_update) sources.resend_last_dino_update();
}

}  // namespace vo::app
