#include "src/app/settings_patch.h"

#include <optional>
#include <string>

#include "src/app/app_state.h"
#include "src/app/event_names.h"
#include "src/app/events.h"
#include "src/app/settings.h"
#include "src/base/log.h"

namespace vo::app {
using json::Value;

namespace {

constexpr const char* kTarget = "vaelmor_overlay_lib::state";

bool has(const Value& obj, const char* key) { return obj.is_object() && obj.contains(key); }

bool group_has(const Value& patch, const char* group, const char* key) {
  auto g = patch.find(group);
  return g != patch.end() && has(*g, key);
}

}  // namespace

void count_patch_features(telemetry::FeatureCounters& counters, const Value& patch) {
  if (!patch.is_object()) return;
  if (group_has(patch, "minimap", "visible")) telemetry::bump_feature_counter(counters, "minimap_toggle");
  if (patch.contains("language")) telemetry::bump_feature_counter(counters, "language_switch");
  if (group_has(patch, "trail", "enabled") || group_has(patch, "minimap", "show_trail")) {
    telemetry::bump_feature_counter(counters, "trail_view");
  }
  if (group_has(patch, "vornpilot", "show_quests_panel")) telemetry::bump_feature_counter(counters, "quests_open");
  if (auto layers = patch.find("layers"); layers != patch.end() && layers->is_object()) {
    for (size_t i = 0; i < layers->size(); ++i) telemetry::bump_feature_counter(counters, "layer_toggle");
  }
}

Value patch_settings(AppState& state, shell::Shell& shell, const Value& patch) {
  if (!patch.is_object()) {
    // Under the merge rule alone a non-object would replace the whole document.
    VO_WARN(kTarget, "settings patch refused: not an object");
    return state.settings.copy();
  }
  count_patch_features(state.features, patch);

  Value before;
  Value updated = state.settings.with([&](Value& doc) {
    before = doc;
    doc = merge_json(doc, patch);
    return doc;
  });

  request_settings_save(state);
  state.settings_changed.notify({before, updated});
  emit_event(shell, events::kSettingsChanged, updated);
  return updated;
}

}  // namespace vo::app
