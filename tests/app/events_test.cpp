/*
 * Runs emit_event and emit_state_snapshot against a fake shell that records each event's name and
 * payload text, or refuses it on demand. The snapshot tests fill a SnapshotSources with small
 * lambdas and leave some of them unset, since an unset source is one of the cases under test. What
 * was sent is then read back from the shell, in order, and refusals are read from the log
 * recorder. Nothing here expects an exception or an error result: a failed emit shows up only as a
 * warning.
 */
#include "src/app/events.h"

#include <gtest/gtest.h>

#include "src/app/app_state.h"
#include "src/app/settings_patch.h"
#include "tests/app/app_test_support.h"
#include "tests/support/app_world.h"

namespace vo::app {
namespace {
using json::Value;

TEST(EmitEvent, RefusalsAreLoggedWithNameAndErrorOnly) {
  struct Row {
    const char* name;
    bool shell_refuses;
    const char* warning;
  };
  const std::vector<Row> rows = {
      {"settings://changed", true, "emit settings://changed failed: emit refused"},
      {"bad name", false, "emit bad name failed: invalid event name `bad name`"},
  };
  for (const auto& r : rows) {
    test::FakeShell shell;
    shell.set_fail_emit(r.shell_refuses);
    test::LogRecorder logs;
    // The payload carries a marker text so that the loop below can search the records of all
    // levels for it, not just the warnings. A log line that quoted the payload would fail there.
    emit_event(shell, r.name, Value{{"token", "s3cr3t-token-value"}});
    auto warnings = logs.messages(log::Level::Warn, "vaelmor_overlay_lib::events");
    EXPECT_EQ(warnings, std::vector<std::string>{r.warning}) << r.name;
    for (auto& rec : logs.records()) EXPECT_EQ(rec.message.find("s3cr3t"), std::string::npos);
  }
}

TEST(EmitEvent, PayloadForms) {
  test::FakeShell shell;
  // Ordered keeps insertion order, so b stays before a, while Value writes its keys sorted and
  // turns the same pairs into a, b. The call without a payload must arrive as JSON null and not as
  // empty text.
  json::Ordered ordered;
  ordered["b"] = 1;
  ordered["a"] = 2;
  emit_event(shell, "x://ordered", ordered);
  emit_event(shell, "x://value", Value{{"b", 1}, {"a", 2}});
  emit_event(shell, "waypoints://changed");
  auto e = shell.emitted();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].payload_json, R"({"b":1,"a":2})");
  EXPECT_EQ(e[1].payload_json, R"({"a":2,"b":1})");
  EXPECT_EQ(e[2].payload_json, "null");
  // A text that is not UTF-8 never throws towards the caller.
  EXPECT_NO_THROW(emit_event(shell, "x://bytes", Value(std::string("\xff\xfe"))));
}

struct SnapshotCase {
  std::string name;
  bool with_position;
  bool with_trail_seam;
  bool with_dino;
  std::vector<std::string> expected;
};

TEST(StateSnapshot, EventsInOrder) {
  // Settings and waypoints appear in each row because they need no source. A position source that
  // answers nullopt drops its event, just as an unset trail or dino source does.
  const std::vector<SnapshotCase> cases = {
      {"before the first sample", false, true, true,
       {"trail://changed", "settings://changed", "waypoints://changed", "dino://update"}},
      {"with a position", true, true, false,
       {"position://update", "trail://changed", "settings://changed", "waypoints://changed"}},
      {"without pipeline seams", false, false, false, {"settings://changed", "waypoints://changed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::AppWorld f;
    SnapshotSources src;
    if (c.with_trail_seam)
      src.build_trail_payload = [](const core::TrailSegments& s, const core::RawCalibration&) {
        json::Ordered o;
        o["segments"] = s.size();
        return o;
      };
    src.get_current_position = [&]() -> std::optional<json::Ordered> {
      if (!c.with_position) return std::nullopt;
      json::Ordered o;
      o["xCm"] = 1.0;
      return o;
    };
    // The resend goes through the same shell, so its place after the waypoints is recorded with
    // the other events.
    if (c.with_dino) src.resend_last_dino_update = [&] { emit_event(f.shell, "dino://update", Value::object()); };
    emit_state_snapshot(*f.state, f.shell, src);
    EXPECT_EQ(f.shell.emitted_names(), c.expected);
  }
}

TEST(StateSnapshot, TrailUsesCurrentCalibrationAndSettingsMatchThePatchEvent) {
  test::AppWorld f;
  Value patched = patch_settings(*f.state, f.shell, Value{{"map", {{"basemap", "vornmaps_dark"}}}});
  // Taken before the recorded events are cleared; it is compared with the snapshot's settings
  // payload at the end.
  std::string patch_payload = f.shell.emitted()[0].payload_json;
  f.shell.clear_emitted();
  f.state->position.with([](core::MovementTracker& t) { t.tracker_clear(); });
  std::optional<core::RawCalibration> seen;
  // A start value the tracker cannot give here, so a builder that was never called fails the check
  // for one segment.
  size_t segments = 99;
  SnapshotSources src;
  src.build_trail_payload = [&](const core::TrailSegments& s, const core::RawCalibration& cal) {
    seen = cal;
    segments = s.size();
    return json::Ordered::object();
  };
  emit_state_snapshot(*f.state, f.shell, src);
  EXPECT_EQ(seen, core::calibration_for_source(core::MapSource::VornmapsDark));
  EXPECT_EQ(segments, 1u);  // right after clearing: one empty segment
  auto e = f.shell.emitted();
  // With no position or dino source the events are trail, settings and waypoints, which puts the
  // settings at index 1.
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[1].event, "settings://changed");
  EXPECT_EQ(e[1].payload_json, patch_payload);
}

TEST(StateSnapshot, RefusedEventsDoNotStopTheRest) {
  test::AppWorld f;
  f.shell.set_fail_emit(true);
  test::LogRecorder logs;
  int dino = 0;
  SnapshotSources src;
  src.resend_last_dino_update = [&] { ++dino; };
  emit_state_snapshot(*f.state, f.shell, src);
  // Only settings and waypoints are emitted without further sources, hence two warnings. The dino
  // callback comes after both and must still run once.
  EXPECT_EQ(logs.messages(log::Level::Warn, "vaelmor_overlay_lib::events").size(), 2u);
  EXPECT_EQ(dino, 1);
}

}  // namespace
}  // namespace vo::app
