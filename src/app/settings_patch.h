#pragma once
// The one way the settings change after start-up: a partial settings object deep-merged into
// the document of the application state, counted, announced and queued for saving.
#include <expected>
#include <string>

#include "src/base/json.h"
#include "src/shell/shell.h"
#include "src/telemetry/feature_counters.h"

namespace vo::app {

class AppState;

// Counts the features a patch touches ("present" means the member exists, whatever its value).
void count_patch_features(telemetry::FeatureCounters& counters, const json::Value& patch);

// Merges `patch` into the settings, asks the saver to save, tells the state's settings-change
// subscribers (the tray rebuilds its menu when the language changed), emits
// "settings://changed" with the new document and returns it.
// A patch that is not a JSON object is refused: the document stays as it is and is returned.
// A patch nested deeper than json::kMaxDepth, bigger than kMaxSettingsBytes, or that would make
// the document bigger than that, is refused the same way (logged).
json::Value patch_settings(AppState& state, shell::Shell& shell, const json::Value& patch);

// The same, with a refusal for the limits above as the error ("settings patch refused: ...");
// the frontend command answers with it.
std::expected<json::Value, std::string> apply_settings_patch(AppState& state, shell::Shell& shell,
                                                              const json::Value& patch);

}  // namespace vo::app
