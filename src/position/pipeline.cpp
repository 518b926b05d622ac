/*
 * Carries one sample through the tracker, the trail file, the window events and the presence
 * sender, and answers queries for the latest position. The tracker decides what follows: its flags
 * say whether the trail file gets a point or a break and whether the trail event is sent. Results
 * are copied out of each locked section into locals, so events and the presence call run with none
 * of these locks held.
 */
#include "src/position/pipeline.h"

#include <algorithm>

#include "src/app/event_names.h"
#include "src/app/events.h"
#include "src/base/log.h"
#include "src/overlay/trail_files.h"

namespace vo::position {

double sample_time(const app::AppState& state) { return std::max(0.0, state.seconds_since_start()); }

void apply_position(const PositionContext& ctx, double x_cm, double y_cm, double z_cm) {
  app::AppState& state = ctx.state;
  const double t = sample_time(state);
  // Taken (and its settings lock released) before the position lock.
  const core::RawCalibration calibration = app::current_calibration(state);

  core::UpdateFlags flags;
  std::optional<double> heading;
  std::optional<std::string> trail;
  state.position.with([&](core::MovementTracker& tracker) {
    flags = tracker.tracker_update(x_cm, y_cm, z_cm, t);
    heading = tracker.current_heading(t);
    // Built inside the lock because the segments belong to the tracker and the cached text is
    // shared by all copies of the context.
    if (flags.node_added) trail = ctx.trail_text->text(tracker.segments(), calibration);
  });

  // A tiny move adds nothing to the file, but the position event and the presence call below still
  // happen.
  if (!flags.tiny_move) {
    state.trail_writer.with([&](std::optional<overlay::TrailWriter>& writer) {
      if (!writer) return;  // trails are off for this run
      // The break has to precede the point, so that the point opens the new segment.
      if (flags.new_segment) overlay::trail_write_break(*writer);
      overlay::trail_write_point(*writer, x_cm, y_cm, z_cm);
    });
  }

  const PositionPayload payload = position_payload(calibration, x_cm, y_cm, z_cm, heading);
  app::emit_event_json(ctx.shell, events::kPositionUpdate, position_payload_text(payload));
  if (trail) app::emit_event_json(ctx.shell, events::kTrailChanged, *trail);

  if (ctx.presence) ctx.presence(x_cm, y_cm, heading);
}

std::optional<PositionPayload> get_current_position(app::AppState& state) {
  const double t = sample_time(state);
  const core::RawCalibration calibration = app::current_calibration(state);
  std::optional<core::Sample> last;
  std::optional<double> heading;
  state.position.with([&](const core::MovementTracker& tracker) {
    // Sample and heading are read under one lock, so another thread's update cannot fall between
    // them.
    last = tracker.last_sample();
    heading = tracker.current_heading(t);
  });
  if (!last) return std::nullopt;
  return position_payload(calibration, last->x, last->y, last->z, heading);
}

std::optional<json::Ordered> current_position_json(app::AppState& state) {
  auto payload = get_current_position(state);
  if (!payload) return std::nullopt;
  return to_json(*payload);
}

}  // namespace vo::position
