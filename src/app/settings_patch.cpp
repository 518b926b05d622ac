/*
 * Carries a patch from checking to announcement: limits are tested on the patch, then on the
 * merged result, and only then is the state's document replaced. Counting, the save request, the
 * listeners and the event follow in that order, and a refused patch reaches none of them.
 */
#include "src/app/settings_patch.h"

#include <fmt/format.h>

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

// `patch` must be an object. A group of another kind, as in {"minimap": 5}, counts as not having
// the key.
bool group_has(const Value& patch, const char* group, const char* key) {
  auto g = patch.find(group);
  return g != patch.end() && has(*g, key);
}

}  // namespace

void count_patch_features(telemetry::FeatureCounters& counters, const Value& patch) {
  if (!patch.is_object()) return;
  if (group_has(patch, "minimap", "visible")) telemetry::bump_feature_counter(counters, "minimap_toggle");
  if (patch.contains("language")) telemetry::bump_feature_counter(counters, "language_switch");
  // One test for both members, so a patch that holds both raises the counter once.
  if (group_has(patch, "trail", "enabled") || group_has(patch, "minimap", "show_trail")) {
    telemetry::bump_feature_counter(counters, "trail_view");
  }
  if (group_has(patch, "vornpilot", "show_quests_panel")) telemetry::bump_feature_counter(counters, "quests_open");
  if (auto layers = patch.find("layers"); layers != patch.end() && layers->is_object()) {
    // One count per layer named: {"water": true, "food": false} adds two.
    for (size_t i = 0; i < layers->size(); ++i) telemetry::bump_feature_counter(counters, "layer_toggle");
  }
}

std::expected<Value, std::string> apply_settings_patch(AppState& state, shell::Shell& shell, const Value& patch) {
  if (!patch.is_object()) {
    // Under the merge rule alone a non-object would replace the whole document.
    VO_WARN(kTarget, "settings patch refused: not an object");
    return state.settings.copy();
  }
  auto refuse = [](std::string why) -> std::expected<Value, std::string> {
    std::string text = "settings patch refused: " + why;
    VO_WARN(kTarget, "{}", text);
    return std::unexpected(text);
  };
  // Checked before the merge: the document stays as it is. The pretty text of a deep value
  // grows with the square of its depth, so the size of the result is checked too.
  if (json::depth(patch) > json::kMaxDepth) return refuse(fmt::format("nesting deeper than {} levels", json::kMaxDepth));
  if (json::write(patch).size() > kMaxSettingsBytes) return refuse(fmt::format("larger than {} bytes", kMaxSettingsBytes));

  Value before;
  std::optional<std::string> refused;
  // The merge works on a separate value, so a result that is too large leaves `doc` untouched. The
  // refusal is carried out in `refused` because the callback can only return a document.
  Value updated = state.settings.with([&](Value& doc) {
    Value merged = merge_json(doc, patch);
    if (json::write_pretty(merged).size() > kMaxSettingsBytes) {
      refused = fmt::format("the settings would be larger than {} bytes", kMaxSettingsBytes);
      return Value();
    }
    // Copied just before the replacement, so `before` and the returned value are the exact states
    // around this patch, even if another patch follows before the listeners run.
    before = doc;
    doc = std::move(merged);
    return doc;
  });
  if (refused) return refuse(*refused);
  count_patch_features(state.features, patch);

  request_settings_save(state);
  state.settings_changed.notify({before, updated});
  emit_event(shell, events::kSettingsChanged, updated);
  return updated;
}

Value patch_settings(AppState& state, shell::Shell& shell, const Value& patch) {
  auto r = apply_settings_patch(state, shell, patch);
  // The caller gets the current document after a refusal too, and cannot tell from the result type
  // that nothing was applied.
  return r ? std::move(*r) : state.settings.copy();
}

}  // namespace vo::app
