#pragma once
// The position pipeline: every position of the player, whatever its source, enters here.
// It feeds the movement tracker, writes the trail file, projects the position onto the
// basemap of the selected source, tells the windows and hands the position to the map-room
// presence sender.
#include <memory>
#include <optional>

#include "src/app/app_state.h"
#include "src/base/json.h"
#include "src/position/payloads.h"
#include "src/position/seams.h"
#include "src/position/trail_text.h"
#include "src/shell/shell.h"

namespace vo::position {

// What a position source needs to reach the pipeline. Start-up builds one for the whole
// run; sources keep copies. The state and the shell outlive every thread.
struct PositionContext {
  app::AppState& state;
  shell::Shell& shell;         // event sink
  PresenceSender presence;     // empty: nothing is shared
  // The trail event's text kept between samples; used only under the state's position lock.
  std::shared_ptr<TrailText> trail_text = std::make_shared<TrailText>();
};

// Seconds since the state was built, on its monotonic clock; a reading earlier than the
// creation gives 0.
double sample_time(const app::AppState& state);

// Applies one sample (world centimetres). Takes the settings lock (calibration), then the
// position lock, then the trail-writer lock, one after another and never nested; emits
// "position://update" for every sample and "trail://changed" when the tracker added a node;
// then hands the position to the presence sender. Never fails towards its caller.
void apply_position(const PositionContext& ctx, double x_cm, double y_cm, double z_cm);

// The payload of the tracker's last sample on the current calibration, or none before the
// first sample. The heading lapses 600 s after the last sample. Changes nothing.
std::optional<PositionPayload> get_current_position(app::AppState& state);

// The same as JSON (fits the state snapshot); none before the first sample.
std::optional<json::Ordered> current_position_json(app::AppState& state);

}  // namespace vo::position
