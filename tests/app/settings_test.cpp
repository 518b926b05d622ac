/*
 * Checks how the settings document is built, merged, migrated, loaded and saved, mostly against
 * real files in temporary folders. The first tests work on values in memory: the defaults,
 * merge_json and migrate_hotkeys. The loading tests then store a settings.json and a shared
 * hotkeys.json, call load_settings, and look at both the returned document and what is left on
 * disk. The saving tests go the other way and also cover refused and failed writes. Each file case
 * gets its own TempDir, so no stored file or kept copy leaks into the next one.
 */
#include "src/app/settings.h"

#include <gtest/gtest.h>

#include "src/base/fs.h"
#include "tests/app/app_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wrong_kind_files.h"

namespace vo::app {
namespace {
namespace fs = std::filesystem;
using json::Value;

// The parse result is dereferenced unchecked, so the text must be valid JSON. Damaged texts go
// into files instead and reach the parser through load_settings.
Value J(const char* text) { return *json::parse(text); }

// Used in two ways: parsed, as the expected default bindings, and byte for byte, as the file a
// first launch writes. The key order, the two-space indent and the missing newline at the end
// therefore all matter. An empty text is a stored value like the others, not a missing key.
const char* kDefaultHotkeysFile = R"({
  "mark_here": "Ctrl+Alt+B",
  "opacity_down": "Ctrl+Alt+Down",
  "opacity_up": "Ctrl+Alt+Up",
  "reload_ui": "Ctrl+Shift+F5",
  "toggle_click_through": "Ctrl+Alt+C",
  "toggle_fullmap": "",
  "toggle_map_view": "",
  "toggle_minimap": "Ctrl+Shift+M",
  "toggle_minimap_expand": "Ctrl+Alt+E",
  "toggle_quests": "Ctrl+Alt+Q",
  "zoom_in": "Ctrl+Alt+Right",
  "zoom_out": "Ctrl+Alt+Left"
})";

TEST(DefaultSettings, HasTheTwelveGroups) {
  Value d = default_settings();
  std::vector<std::string> keys;
  for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
  // The names are listed in the order the document's iterator yields them, which is alphabetical.
  // A new group has to be inserted at its sorted place, not at the end.
  EXPECT_EQ(keys, (std::vector<std::string>{"hotkeys", "kestrova", "language", "layers", "map", "minimap",
                                            "number_format", "poll", "telemetry", "trail", "voice", "vornpilot"}));
  // The sizes catch a key that was added or dropped without a row in the value test below, which
  // only samples the larger groups.
  EXPECT_EQ(d["minimap"].size(), 21u);
  EXPECT_EQ(d["hotkeys"].size(), 12u);
  EXPECT_EQ(d["layers"].size(), 12u);
  EXPECT_EQ(d["vornpilot"].size(), 8u);
  EXPECT_EQ(d["kestrova"].size(), 5u);
  EXPECT_EQ(d["hotkeys"], J(kDefaultHotkeysFile));
}

TEST(DefaultSettings, ValuesAndTheirJsonForm) {
  struct Row {
    const char* pointer;
    const char* json;  // exact compact form, so integers and fractions are told apart
  };
  // Rows that name a whole group, such as /trail or /poll, compare its full text, so an additional
  // member in that group fails as well as a changed one.
  const std::vector<Row> rows = {
      {"/minimap/size_px", "260"},          {"/minimap/opacity", "0.85"},
      {"/minimap/poi_size_px", "3.5"},      {"/minimap/corner", "\"top-left\""},
      {"/minimap/click_through", "true"},   {"/minimap/waypoint_color", "\"#e8a33d\""},
      {"/minimap/poi_colors", R"({"food":"#e2664a","mudwallow":"#9c7b4f","saltlick":"#d9a441","vornpilot":"#c8e476","water":"#4aa8d8"})"},
      {"/layers/region", "true"},           {"/layers/water", "false"},
      {"/map", R"({"basemap":"quarlen","zone_labels":true})"},
      {"/trail", R"({"break_after_metres":200,"break_after_minutes":15,"enabled":true,"min_node_distance_m":5})"},
      {"/telemetry", R"({"enabled":false})"},
      {"/number_format", "\"auto\""},       {"/language", "\"es\""},
      {"/vornpilot/auth_mode", "\"legacy\""}, {"/vornpilot/poll_interval_s", "10"},
      {"/vornpilot/show_overlay_panel", "true"},
      {"/voice", R"({"ptt_key":"F8","range":"normal"})"},
      {"/kestrova/poll_interval_s", "3"},    {"/kestrova/use_map_position", "true"},
      {"/poll", R"({"clipboard_ms":400,"game_rect_ms":1000,"topmost_ms":2000})"},
  };
  Value d = default_settings();
  for (const auto& r : rows) EXPECT_EQ(json::write(d.at(Value::json_pointer(r.pointer))), r.json) << r.pointer;
}

// Only two objects at the same place are merged member by member; any other pairing takes the
// overlay's value whole. So {"x":1,"y":2} under {"y":5} keeps x and gives {"x":1,"y":5}, while
// [1,2,3] under [9] becomes [9]. A null in the overlay is stored as null and does not delete the
// key.
TEST(MergeJson, ObjectsMergeEverythingElseReplaces) {
  struct Row {
    const char* name;
    const char* base;
    const char* overlay;
    const char* expected;
  };
  const std::vector<Row> rows = {
      {"nested member", R"({"a":{"x":1,"y":2},"b":3})", R"({"a":{"y":5}})", R"({"a":{"x":1,"y":5},"b":3})"},
      {"new key added", R"({"a":1})", R"({"b":{"c":2}})", R"({"a":1,"b":{"c":2}})"},
      {"array replaced whole", R"({"a":[1,2,3]})", R"({"a":[9]})", R"({"a":[9]})"},
      {"number replaces object", R"({"a":{"x":1}})", R"({"a":5})", R"({"a":5})"},
      {"null replaces object", R"({"a":{"x":1}})", R"({"a":null})", R"({"a":null})"},
      {"object replaces text", R"({"a":"t"})", R"({"a":{"x":1}})", R"({"a":{"x":1}})"},
      {"non-object overlay replaces all", R"({"a":1})", R"([1])", R"([1])"},
      {"empty overlay keeps base", R"({"a":{"b":1}})", R"({})", R"({"a":{"b":1}})"},
  };
  for (const auto& r : rows) {
    Value base = J(r.base), overlay = J(r.overlay);
    // Copies taken before the call show that the merge builds a separate result and leaves both
    // arguments as they were.
    Value base_before = base, overlay_before = overlay;
    EXPECT_EQ(merge_json(base, overlay), J(r.expected)) << r.name;
    EXPECT_EQ(base, base_before) << r.name;
    EXPECT_EQ(overlay, overlay_before) << r.name;
  }
}

// An old binding is replaced only when both the action and the exact text match. "M" is cleared
// under toggle_map_view and toggle_fullmap, but stays under zoom_in, and "m" stays everywhere,
// since it differs in letter case and so counts as the user's own choice.
TEST(MigrateHotkeys, ReplacesOnlyExactOldBindings) {
  struct Row {
    const char* name;
    const char* before;
    const char* after;
    bool applied;
  };
  const std::vector<Row> rows = {
      {"toggle_minimap", R"({"toggle_minimap":"Ctrl+Alt+M"})", R"({"toggle_minimap":"Ctrl+Shift+M"})", true},
      {"reload_ui", R"({"reload_ui":"Ctrl+Alt+R"})", R"({"reload_ui":"Ctrl+Shift+F5"})", true},
      {"map view and fullmap", R"({"toggle_map_view":"M","toggle_fullmap":"M"})",
       R"({"toggle_map_view":"","toggle_fullmap":""})", true},
      {"other letter case", R"({"toggle_minimap":"ctrl+alt+m","toggle_map_view":"m"})",
       R"({"toggle_minimap":"ctrl+alt+m","toggle_map_view":"m"})", false},
      {"old spec on another action", R"({"zoom_in":"M"})", R"({"zoom_in":"M"})", false},
      {"not a text", R"({"toggle_map_view":["M"]})", R"({"toggle_map_view":["M"]})", false},
  };
  for (const auto& r : rows) {
    Value hk = J(r.before);
    // The object is changed in place and the result tells whether anything was replaced, so both
    // are compared: a wrong result could skip or force a save even with the right bindings.
    EXPECT_EQ(migrate_hotkeys(hk), r.applied) << r.name;
    EXPECT_EQ(hk, J(r.after)) << r.name;
  }
  // A value that is not an object is answered with false instead of an error.
  Value not_object = J("[1]");
  EXPECT_FALSE(migrate_hotkeys(not_object));
}

// Loading, over real files in a temporary roaming folder.
struct LoadCase {
  std::string name;
  std::optional<std::string> settings_file;  // stored settings.json, none: missing
  std::optional<std::string> hotkeys_file;   // stored shared hotkeys.json, none: missing
  std::vector<std::pair<std::string, std::string>> expect;  // JSON pointer -> compact JSON in the document
  bool settings_written;                     // settings.json differs afterwards (or appears)
  std::optional<std::string> hotkeys_after;  // compact JSON of the shared file afterwards; none: unchanged
};

TEST(LoadSettings, Cases) {
  // Serves both as a stored shared file that needs no change and as the content expected after the
  // load has created or migrated one.
  const std::string defaults_hk = json::write(default_settings()["hotkeys"]);
  // The defaults with a lower-case "m", which the migration leaves alone. With no shared file
  // stored, this is what the newly created one must hold.
  Value lower_m = default_settings()["hotkeys"];
  lower_m["toggle_map_view"] = "m";
  // The shared bindings are laid over the defaults, not over those in settings.json: with zoom_in
  // F1 and mark_here F2 stored there and only zoom_in F9 shared, the result is F9 and the default
  // Ctrl+Alt+B. The bindings in settings.json count when the shared file is missing or is not an
  // object. Creating the shared file does not by itself write settings.json; a migration does.
  const std::vector<LoadCase> cases = {
      {"first launch", std::nullopt, std::nullopt, {{"", json::write(default_settings())}}, false, defaults_hk},
      {"one nested value", R"({"minimap":{"size_px":300}})", defaults_hk,
       {{"/minimap/size_px", "300"}, {"/minimap/opacity", "0.85"}, {"/language", "\"es\""}}, false, std::nullopt},
      {"group replaced by a number", R"({"minimap":5})", defaults_hk, {{"/minimap", "5"}}, false, std::nullopt},
      {"null language", R"({"language":null})", defaults_hk, {{"/language", "null"}}, false, std::nullopt},
      {"array file", "[1,2]", defaults_hk, {{"", json::write(default_settings())}}, false, std::nullopt},
      {"invalid file", "{nope", defaults_hk, {{"", json::write(default_settings())}}, false, std::nullopt},
      {"unknown group survives", R"({"future":{"x":1}})", defaults_hk, {{"/future", R"({"x":1})"}}, false,
       std::nullopt},
      {"shared bindings win", R"({"hotkeys":{"zoom_in":"F1","mark_here":"F2"}})", R"({"zoom_in":"F9"})",
       {{"/hotkeys/zoom_in", "\"F9\""}, {"/hotkeys/mark_here", "\"Ctrl+Alt+B\""}}, false, std::nullopt},
      {"outdated stored binding", R"({"hotkeys":{"toggle_minimap":"Ctrl+Alt+M"}})", std::nullopt,
       {{"/hotkeys/toggle_minimap", "\"Ctrl+Shift+M\""}}, true, defaults_hk},
      {"outdated shared binding", "{}", R"({"toggle_map_view":"M"})", {{"/hotkeys/toggle_map_view", "\"\""}}, true,
       defaults_hk},
      {"other letter case not migrated", R"({"hotkeys":{"toggle_map_view":"m"}})", std::nullopt,
       {{"/hotkeys/toggle_map_view", "\"m\""}}, false, json::write(lower_m)},
      {"shared file of the wrong shape", R"({"hotkeys":{"zoom_in":"F3"}})", R"(["zoom_in"])",
       {{"/hotkeys/zoom_in", "\"F3\""}}, false, std::nullopt},
      // A stored file that cannot be parsed is kept, even when a migration asks for a save.
      {"invalid file with outdated shared binding", "{broken", R"({"reload_ui":"Ctrl+Alt+R"})",
       {{"/hotkeys/reload_ui", "\"Ctrl+Shift+F5\""}}, false, defaults_hk},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    SettingsFiles files{tmp / "roaming" / "settings.json", tmp / "sibling" / "hotkeys.json"};
    if (c.settings_file) test::write_file(files.settings, *c.settings_file);
    if (c.hotkeys_file) test::write_file(files.shared_hotkeys, *c.hotkeys_file);
    // A row that stores no shared file has to state hotkeys_after, because the load creates the
    // file.
    std::string hk_before = c.hotkeys_file.value_or("");

    Value doc = load_settings(files);
    // The empty pointer selects the whole document, so those rows compare everything;
    // "/minimap/size_px" goes down one group and picks a single member.
    for (const auto& [pointer, expected] : c.expect)
      EXPECT_EQ(json::write(doc.at(Value::json_pointer(pointer))), expected) << pointer;

    if (c.settings_written) {
      ASSERT_TRUE(fs::exists(files.settings));
      // A migration saves the complete merged document, not just the part that was stored: a file
      // holding one outdated binding comes back with all the default groups in it.
      EXPECT_EQ(*json::parse(test::read_file(files.settings)), doc);
      EXPECT_EQ(test::read_file(files.settings), json::write_pretty(doc));
    } else if (c.settings_file) {
      // Compared as raw text, so even a rewrite with the same meaning but another layout would
      // fail.
      EXPECT_EQ(test::read_file(files.settings), *c.settings_file);
    } else {
      EXPECT_FALSE(fs::exists(files.settings));
    }
    if (c.hotkeys_after) {
      // Parsing and writing again removes the layout from the comparison; the exact layout is
      // checked in the first-launch test.
      EXPECT_EQ(json::write(*json::parse(test::read_file(files.shared_hotkeys))), *c.hotkeys_after);
    } else {
      EXPECT_EQ(test::read_file(files.shared_hotkeys), hk_before);
    }
  }
}

TEST(LoadSettings, FirstLaunchWritesTheSharedFileExactly) {
  test::TempDir tmp;
  SettingsFiles files{tmp / "r" / "VaelmorCorvanOverlay" / "settings.json", tmp / "r" / "VaelmorOverlay" / "hotkeys.json"};
  EXPECT_EQ(load_settings(files), default_settings());
  EXPECT_EQ(test::read_file(files.shared_hotkeys), kDefaultHotkeysFile);
  EXPECT_FALSE(fs::exists(files.settings));
  // Even the folder must not appear, so a plain start leaves no trace where settings.json would
  // go.
  EXPECT_FALSE(fs::exists(files.settings.parent_path()));
}

// The outdated shared binding asks for a save, while a folder stands where settings.json should
// be. The migration must still show in the returned document, and the save must not replace what
// could not be read.
TEST(LoadSettings, UnreadableStoredFileIsKept) {
  test::TempDir tmp;
  SettingsFiles files{tmp / "settings.json", tmp / "hotkeys.json"};
  fs::create_directories(files.settings);  // exists, but cannot be read as a file
  test::write_file(files.shared_hotkeys, R"({"toggle_minimap":"Ctrl+Alt+M"})");
  EXPECT_EQ(load_settings(files)["hotkeys"]["toggle_minimap"], "Ctrl+Shift+M");
  EXPECT_TRUE(fs::is_directory(files.settings));
}

TEST(SaveSettings, WritesSharedFileThenSettings) {
  test::TempDir tmp;
  SettingsFiles files{tmp / "a" / "settings.json", tmp / "b" / "hotkeys.json"};
  Value doc = default_settings();
  // A binding that differs from the default shows that the shared file takes its content from the
  // given document. The bindings also stay inside settings.json, which is compared whole.
  doc["hotkeys"]["zoom_in"] = "F7";
  ASSERT_TRUE(save_settings(files, doc).has_value());
  EXPECT_EQ(test::read_file(files.settings), json::write_pretty(doc));
  EXPECT_EQ(*json::parse(test::read_file(files.shared_hotkeys)), doc["hotkeys"]);
}

TEST(SaveSettings, FailuresAreReportedAsThePartsSay) {
  test::TempDir tmp;
  // A plain file where a parent folder is needed makes both writes fail, whatever the permissions
  // of the user running the test.
  test::write_file(tmp / "blocked", "a file, not a folder");
  SettingsFiles files{tmp / "blocked" / "settings.json", tmp / "blocked" / "hotkeys.json"};
  test::LogRecorder rec;
  auto r = save_settings(files, default_settings());
  EXPECT_FALSE(r.has_value());
  auto warnings = rec.messages(log::Level::Warn, "vaelmor_overlay_lib::settings");
  // The call returns an error, yet exactly one warning is logged under this target, and it is
  // about the shared hotkeys.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("shared hotkeys save failed: ")) << warnings[0];
}


// Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never ends, so a
// plain read of either would hang the start. Each kind is tried in the place of each file, while
// the other file is missing.
TEST(LoadSettings, StoredFilesOfTheWrongKindCountAsMissing) {
  for (bool settings_file : {true, false}) {
    for (auto kind : {test::WrongKind::Fifo, test::WrongKind::DevZeroLink}) {
      const std::string name = std::string(settings_file ? "settings.json" : "hotkeys.json") + " as " + test::wrong_kind_name(kind);
      test::TempDir tmp;
      SettingsFiles files{tmp / "r" / "settings.json", tmp / "h" / "hotkeys.json"};
      // Names the one path that is odd in this round; the log message and the search for kept
      // copies both depend on it.
      const fs::path& odd = settings_file ? files.settings : files.shared_hotkeys;
      test::make_wrong_kind(odd, kind);
      test::LogRecorder rec;
      Value doc;
      EXPECT_TRUE(test::finishes_within([&] { doc = load_settings(files); }, std::chrono::seconds(10), {odd}))
          << name << ": the start hangs";
      EXPECT_EQ(doc, default_settings()) << name;
      EXPECT_TRUE(rec.any_contains("cannot read " + odd.string() + ": not a regular file")) << name;
      std::vector<fs::path> kept;
      for (const auto& e : fs::directory_iterator(odd.parent_path()))
        if (e.path().filename().string().find(".bad-") != std::string::npos) kept.push_back(e.path());
      EXPECT_TRUE(kept.empty()) << name << ": nothing of a file's own to keep";
    }
  }
}

// The damaged settings.json copies kept beside `file`.
std::vector<fs::path> kept_copies(const fs::path& file) {
  // Matches on the full name plus ".bad-", here "settings.json.bad-". The order of a directory
  // listing is unspecified, so callers may rely on the count, and on the first entry only when
  // there is exactly one. The parent folder must exist, or the iterator throws.
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(file.parent_path()))
    if (e.path().filename().string().starts_with(file.filename().string() + ".bad-")) out.push_back(e.path());
  return out;
}

TEST(LoadSettings, ASettingsFileThatDidNotLoadWholeIsKeptBeforeTheFirstSave) {
  struct Case {
    std::string name;
    std::string text;
  };
  // None of these is used in part: the truncated text holds a complete "language":"en", yet the
  // result is the plain defaults. The last text is over the limit because the notes alone already
  // fill kMaxSettingsBytes.
  const std::vector<Case> cases = {
      {"truncated", R"({"language":"en","minimap":{"size_px":3)"},
      {"100,000 nested arrays", R"({"language":"en","x":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}"},
      {"not an object", R"(["language","en"])"},
      {"over the size limit", R"({"language":"en","notes":")" + std::string(kMaxSettingsBytes, 'x') + "\"}"},
  };
  for (const auto& c : cases) {
    test::TempDir tmp;
    SettingsFiles files{tmp / "r" / "settings.json", tmp / "h" / "hotkeys.json"};
    test::write_file(files.settings, c.text);
    test::LogRecorder rec;
    EXPECT_EQ(load_settings(files), default_settings()) << c.name;
    auto kept = kept_copies(files.settings);
    ASSERT_EQ(kept.size(), 1u) << c.name;
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both texts on a mismatch, and one
    // of them is several megabytes long.
    EXPECT_TRUE(test::read_file(kept[0]) == c.text) << c.name;
    EXPECT_TRUE(rec.any_contains("settings.json did not load whole; kept as " + kept[0].filename().string())) << c.name;
    // The name carries the local date and time: settings.json.bad-YYYYmmdd_HHMMSS.
    EXPECT_EQ(kept[0].filename().string().size(), std::string("settings.json.bad-20250501_201507").size()) << c.name;

    // Another start with the same damage keeps no second copy; the first save replaces the file.
    (void)load_settings(files);
    EXPECT_EQ(kept_copies(files.settings).size(), 1u) << c.name;
    ASSERT_TRUE(save_settings(files, default_settings()).has_value()) << c.name;
    EXPECT_EQ(test::read_file(files.settings), json::write_pretty(default_settings())) << c.name;
    // The copy made at the first load must outlive the save, because by now it is the only place
    // that still holds the user's text.
    EXPECT_TRUE(test::read_file(kept[0]) == c.text) << c.name;
  }
}

TEST(SaveSettings, ADocumentOverTheLimitsWritesNothing) {
  struct Case {
    std::string name;
    Value doc;
    std::string error;
  };
  Value big = default_settings();
  big["notes"] = std::string(kMaxSettingsBytes, 'x');
  Value nested = default_settings();
  // Each pass turns the current null into a one-element array and steps into its element. With the
  // 256 levels named in the message below, 256 arrays inside the outer object make 257, one too
  // many.
  Value* at = &nested["deep"];
  for (size_t i = 0; i < json::kMaxDepth; ++i) {
    *at = Value::array({nullptr});
    at = &(*at)[0];
  }
  const std::vector<Case> cases = {
      {"too big", big, "settings.json would be larger than 4194304 bytes; not written"},
      {"too deep", nested, "settings nest deeper than 256 levels; not written"},
  };
  for (const auto& c : cases) {
    test::TempDir tmp;
    SettingsFiles files{tmp / "settings.json", tmp / "hotkeys.json"};
    // Existing content makes an overwrite visible.
    test::write_file(files.settings, "{}");
    auto r = save_settings(files, c.doc);
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(test::read_file(files.settings), "{}") << c.name;
    // With no shared file either, the limits must have been checked before the first of the two
    // writes.
    EXPECT_FALSE(fs::exists(files.shared_hotkeys)) << c.name;
  }
}

}  // namespace
}  // namespace vo::app
