/*
 * Loading builds the defaults in memory, lays the stored settings over them, then takes the
 * bindings from the shared file when that holds an object, and migrates them last. The outcome of
 * each read also decides what may be written back, so that a damaged settings.json is copied aside
 * and not overwritten during loading. Saving goes the other way: the document is measured first,
 * then its bindings go to the shared file and the whole document to settings.json.
 */
#include "src/app/settings.h"

#include <fmt/format.h>

#include <array>

#include "src/app/data_dirs.h"
#include "src/app/settings_defaults.h"
#include "src/base/clock.h"
#include "src/base/fs.h"
#include "src/base/log.h"
#include "src/base/time_text.h"

namespace vo::app {
namespace fs = std::filesystem;
using json::Value;

namespace {

constexpr const char* kTarget = "vaelmor_overlay_lib::settings";

struct Migration {
  const char* action;
  const char* old_spec;
  const char* new_spec;
};

// An entry applies only while the stored binding equals the old spec byte for byte, so
// "ctrl+alt+m" is left alone. No new spec equals an old spec of the same action, which makes a
// second run change nothing.
constexpr std::array<Migration, 4> kMigrations = {{
    {"toggle_map_view", "M", ""},
    {"toggle_fullmap", "M", ""},
    {"toggle_minimap", "Ctrl+Alt+M", "Ctrl+Shift+M"},
    {"reload_ui", "Ctrl+Alt+R", "Ctrl+Shift+F5"},
}};

// The difference between the first two matters for writing: after Missing, a migration may create
// settings.json, while after Unusable it must leave the file as it is.
enum class ReadOutcome { Missing, Unusable, Object };

// `value` has content only with Object, so check the outcome before using it.
struct ReadResult {
  ReadOutcome outcome;
  Value value;
  bool keep_copy = false;  // a regular file that is there but did not load whole
};

// Reads a JSON object from `path`. Missing: no such file, or one that cannot be read as a
// stored file (a FIFO, a device, too big), which is logged with its path. Unusable: the file
// is there but cannot be read, is not JSON, or holds something other than an object.
ReadResult read_json_object(const fs::path& path) {
  auto text = vo::read_stored_file(path, kMaxSettingsBytes);
  if (!text) {
    // Returning before the warning keeps a first start, when no file exists yet, free of log
    // noise.
    if (text.error().missing) return {ReadOutcome::Missing, {}};
    VO_WARN(kTarget, "{}", text.error().message);
    std::error_code ec;
    // With `ec` the check does not throw; if it fails it yields false, and the path then counts as
    // Missing with nothing to keep.
    bool regular = fs::is_regular_file(path, ec);
    // Only a regular file is worth keeping: it is what a save would replace.
    return {regular ? ReadOutcome::Unusable : ReadOutcome::Missing, {}, regular};
  }
  auto parsed = json::parse(*text);
  // Valid JSON of another kind, such as [1, 2], is as unusable as a syntax error, because the
  // merge would let it replace the defaults whole.
  if (!parsed || !parsed->is_object()) {
    VO_WARN(kTarget, "{} did not load: {}", path.filename().string(), parsed ? "not an object" : parsed.error());
    return {ReadOutcome::Unusable, {}, true};
  }
  return {ReadOutcome::Object, std::move(*parsed)};
}

// Keeps a settings.json that did not load whole beside it, before any save can replace it.
void keep_damaged_settings(const fs::path& path) {
  // The result has three cases: an error, a path for a new copy, or success without a path, which
  // is not logged. Even an error does not stop the load.
  auto kept = vo::keep_damaged_copy(path, local_time_format(system_clock().unix_millis(), "%Y%m%d_%H%M%S"));
  if (!kept) {
    VO_WARN(kTarget, "keeping the damaged {} failed: {}", path.filename().string(), kept.error());
  } else if (*kept) {
    VO_WARN(kTarget, "{} did not load whole; kept as {}", path.filename().string(), (*kept)->filename().string());
  }
}

}  // namespace

SettingsFiles settings_files(const platform::Environment& env) { return {settings_file(env), shared_hotkeys_file(env)}; }

Value default_settings() {
  // The casts store whole numbers as JSON integers, 260 and not 260.0. They would cut a fraction,
  // so a default changed to 2.5 must lose its cast, as opacity has none.
  Value minimap = {
      {"visible", defaults::kMinimapVisible},
      {"require_game", defaults::kMinimapRequireGame},
      {"corner", defaults::kMinimapCorner},
      {"size_px", static_cast<int>(defaults::kMinimapSizePx)},
      {"margin_px", static_cast<int>(defaults::kMinimapMarginPx)},
      {"opacity", defaults::kMinimapOpacity},
      {"radius_m", static_cast<int>(defaults::kMinimapRadiusM)},
      {"click_through", defaults::kMinimapClickThrough},
      {"click_to_expand", defaults::kMinimapClickToExpand},
      {"show_trail", true},
      {"show_waypoints", true},
      {"player_color", "#ffe600"},
      {"arrow_color", "#ffe600"},
      {"poi_size_px", 3.5},
      {"creature_size_px", 18},
      {"creature_color", "#d5a858"},
      {"waypoint_size_px", 4},
      {"waypoint_color", "#e8a33d"},
      {"friend_size_px", 6},
      {"trail_color", "#ffcc55"},
      {"poi_colors",
       {{"water", "#4aa8d8"}, {"saltlick", "#d9a441"}, {"mudwallow", "#9c7b4f"}, {"food", "#e2664a"},
        {"vornpilot", "#c8e476"}}},
  };
  // Keep this in step with kMigrations: a default equal to an old spec there would be replaced by
  // the migration during the same load.
  Value hotkeys = {
      {"toggle_minimap", "Ctrl+Shift+M"}, {"toggle_minimap_expand", "Ctrl+Alt+E"},
      {"toggle_fullmap", ""},             {"toggle_map_view", ""},
      {"toggle_click_through", "Ctrl+Alt+C"}, {"mark_here", "Ctrl+Alt+B"},
      {"opacity_up", "Ctrl+Alt+Up"},      {"opacity_down", "Ctrl+Alt+Down"},
      {"zoom_in", "Ctrl+Alt+Right"},      {"zoom_out", "Ctrl+Alt+Left"},
      {"toggle_quests", "Ctrl+Alt+Q"},    {"reload_ui", "Ctrl+Shift+F5"},
  };
  Value layers = {
      {"water", false},   {"sanctuary", false}, {"migration", false}, {"saltlick", false},
      {"mudwallow", false}, {"food", false},    {"patrol", false},    {"region", true},
      {"landmark", false}, {"animal", false},   {"freshwater", false}, {"vornpilot", false},
  };
  Value doc = Value::object();
  doc["minimap"] = std::move(minimap);
  doc["hotkeys"] = std::move(hotkeys);
  doc["layers"] = std::move(layers);
  doc["map"] = {{"zone_labels", true}, {"basemap", defaults::kBasemap}};
  doc["trail"] = {{"enabled", defaults::kTrailEnabled},
                  {"break_after_minutes", static_cast<int>(defaults::kTrailBreakAfterMinutes)},
                  {"break_after_metres", static_cast<int>(defaults::kTrailBreakAfterMetres)},
                  {"min_node_distance_m", static_cast<int>(defaults::kTrailMinNodeDistanceM)}};
  // Both pairs of braces are needed: the inner one is the member, the outer one the object. A
  // single pair would build the array ["enabled", false].
  doc["telemetry"] = {{"enabled", defaults::kTelemetryEnabled}};
  doc["number_format"] = defaults::kNumberFormat;
  doc["language"] = defaults::kLanguage;
  // The legacy site origin is a deployment choice; none is built in, so the legacy sign-in
  // asks for it.
  doc["vornpilot"] = {
      {"enabled", defaults::kVornpilotEnabled},
      {"auth_mode", defaults::kVornpilotAuthMode},
      {"domain", defaults::kVornpilotDomain},
      {"poll_interval_s", static_cast<int>(defaults::kVornpilotPollIntervalS)},
      {"use_map_position", defaults::kVornpilotUseMapPosition},
      {"map_pref_user_set", defaults::kVornpilotMapPrefUserSet},
      {"show_overlay_panel", defaults::kVornpilotShowOverlayPanel},
      {"show_quests_panel", defaults::kVornpilotShowQuestsPanel},
  };
  doc["voice"] = {{"ptt_key", defaults::kPttKey}, {"range", defaults::kVoiceRange}};
  doc["kestrova"] = {
      {"dino_enabled", defaults::kKestrovaDinoEnabled},
      {"use_map_position", defaults::kKestrovaUseMapPosition},
      {"show_overlay_panel", defaults::kKestrovaShowOverlayPanel},
      {"show_quests_panel", defaults::kKestrovaShowQuestsPanel},
      {"poll_interval_s", static_cast<int>(defaults::kKestrovaPollIntervalS)},
  };
  doc["poll"] = {{"clipboard_ms", defaults::kClipboardPollMs},
                 {"game_rect_ms", defaults::kGameRectMs},
                 {"topmost_ms", defaults::kTopmostMs}};
  return doc;
}

Value merge_json(const Value& base, const Value& overlay) {
  // This ends the recursion. A null in the overlay lands here too, so it replaces the base value
  // and does not delete the key.
  if (!base.is_object() || !overlay.is_object()) return overlay;
  // Each level copies its part of the base again, so the cost grows with the depth of the nesting
  // as well as with its size.
  Value out = base;
  for (auto it = overlay.begin(); it != overlay.end(); ++it) {
    auto found = out.find(it.key());
    // For example, {"map": {"basemap": "x"}} over the defaults recurses into "map", replaces
    // `basemap` and leaves `zone_labels` true.
    if (found != out.end()) {
      *found = merge_json(*found, it.value());
    } else {
      out[it.key()] = it.value();
    }
  }
  return out;
}

bool migrate_hotkeys(Value& hotkeys) {
  if (!hotkeys.is_object()) return false;
  bool applied = false;
  for (const auto& m : kMigrations) {
    auto it = hotkeys.find(m.action);
    // The order of the tests matters: the iterator must be valid before it is used, and get_ref
    // throws on a value that is not a string. An action absent from the document is not added.
    if (it != hotkeys.end() && it->is_string() && it->get_ref<const std::string&>() == m.old_spec) {
      *it = m.new_spec;
      applied = true;
    }
  }
  return applied;
}

Value load_settings(const SettingsFiles& files) {
  ReadResult stored = read_json_object(files.settings);
  // This must come before the writes below, while the damaged content is still in place.
  if (stored.keep_copy) keep_damaged_settings(files.settings);
  Value doc = stored.outcome == ReadOutcome::Object ? merge_json(default_settings(), stored.value) : default_settings();

  ReadResult shared = read_json_object(files.shared_hotkeys);
  // The base is the default bindings, not those of settings.json. If settings.json binds `zoom_in`
  // to "F2" and the shared file lacks it, the result is "Ctrl+Alt+Right". Bindings from
  // settings.json count only when the shared file gives no object.
  if (shared.outcome == ReadOutcome::Object) doc["hotkeys"] = merge_json(default_settings()["hotkeys"], shared.value);

  bool migrated = false;
  auto hk = doc.find("hotkeys");
  // Runs after both merges, so an old spec is caught whichever file it came from; the iterator
  // points into `doc`, which is changed in place.
  if (hk != doc.end()) migrated = migrate_hotkeys(*hk);

  std::error_code ec;
  // On a first start this creates the shared file from the default bindings, while settings.json
  // stays unwritten because nothing migrated.
  if (!fs::is_regular_file(files.shared_hotkeys, ec) || migrated) save_shared_hotkeys(files, doc["hotkeys"]);
  // A stored settings.json that could not be read or parsed is never replaced here: the
  // user's file survives until a deliberate change is saved.
  if (migrated && stored.outcome != ReadOutcome::Unusable) {
    (void)vo::write_json_atomic(files.settings, doc);  // a failure here is ignored
  }
  return doc;
}

void save_shared_hotkeys(const SettingsFiles& files, const Value& bindings) {
  if (auto r = vo::write_json_atomic(files.shared_hotkeys, bindings); !r) {
    VO_WARN(kTarget, "shared hotkeys save failed: {}", r.error());
  }
}

std::expected<void, std::string> save_settings(const SettingsFiles& files, const Value& document) {
  // Both checks come first, so that a refused document writes neither file.
  if (json::depth(document) > json::kMaxDepth)
    return std::unexpected(fmt::format("settings nest deeper than {} levels; not written", json::kMaxDepth));
  // The size is measured on the very text that is written at the end, since the indented form is
  // longer than the compact one.
  std::string text = json::write_pretty(document);
  if (text.size() > kMaxSettingsBytes)
    return std::unexpected(fmt::format("settings.json would be larger than {} bytes; not written", kMaxSettingsBytes));
  if (document.is_object()) {
    if (auto hk = document.find("hotkeys"); hk != document.end()) save_shared_hotkeys(files, *hk);
  }
  // If this write fails, the shared file may already hold the new bindings, and the next load
  // would then take them from there.
  return vo::write_text_atomic(files.settings, text);
}

}  // namespace vo::app
