/*
 * Checks the typed getters that read settings out of a JSON document, and the list of listeners
 * that hear about changes. A SettingsView is built over a document and answers with a default
 * where the stored value is missing or of the wrong kind. The first two tests tie those fallbacks
 * to default_settings() by asking an empty document and the full default document the same
 * questions. The later ones feed in odd values and fix how each getter checks, limits and rounds
 * them.
 */
#include "src/app/settings_view.h"

#include <gtest/gtest.h>

#include "src/app/settings.h"
#include "src/app/settings_defaults.h"

namespace vo::app {
namespace {

// Dereferences the parse result unchecked, so the text must be valid JSON, though it need not be
// an object: null and arrays are passed on purpose.
json::Value J(const char* text) { return *json::parse(text); }

// A getter that reads nothing stored falls back to what the default document holds: the
// two never drift apart.
TEST(SettingsView, FallbacksAreTheDefaultDocument) {
  const json::Value empty = json::Value::object();
  const json::Value doc = default_settings();
  const SettingsView none(empty), defaults_doc(doc);
  EXPECT_EQ(none.clipboard_poll(), defaults_doc.clipboard_poll());
  // The comparison above would also pass if both sides were wrong in the same way, so one value is
  // fixed as a number.
  EXPECT_EQ(none.clipboard_poll(), std::chrono::milliseconds(400));
  EXPECT_EQ(none.game_rect_ms(), defaults_doc.game_rect_ms());
  EXPECT_EQ(none.topmost_ms(), defaults_doc.topmost_ms());
  EXPECT_EQ(none.number_style(), defaults_doc.number_style());
  EXPECT_EQ(none.basemap(), defaults_doc.basemap());
  // Only the default document is asked, because language() has no fallback of its own and stays
  // empty when no text is stored.
  EXPECT_EQ(defaults_doc.language(), std::string(defaults::kLanguage));
  for (auto [group, key, fallback] : std::vector<std::tuple<const char*, const char*, bool>>{
           {"minimap", "visible", defaults::kMinimapVisible},
           {"minimap", "require_game", defaults::kMinimapRequireGame},
           {"minimap", "click_through", defaults::kMinimapClickThrough},
           {"minimap", "click_to_expand", defaults::kMinimapClickToExpand},
           {"trail", "enabled", defaults::kTrailEnabled},
           {"telemetry", "enabled", defaults::kTelemetryEnabled}}) {
    // The opposite value is passed as the fallback, so a key missing from the default document
    // gives the wrong answer instead of passing by luck.
    EXPECT_EQ(defaults_doc.flag(group, key, !fallback), fallback) << group << "." << key;
  }
  for (auto [group, key, fallback] : std::vector<std::tuple<const char*, const char*, double>>{
           {"minimap", "size_px", defaults::kMinimapSizePx},
           {"minimap", "margin_px", defaults::kMinimapMarginPx},
           {"minimap", "opacity", defaults::kMinimapOpacity},
           {"minimap", "radius_m", defaults::kMinimapRadiusM},
           {"trail", "break_after_minutes", defaults::kTrailBreakAfterMinutes},
           {"trail", "break_after_metres", defaults::kTrailBreakAfterMetres},
           {"trail", "min_node_distance_m", defaults::kTrailMinNodeDistanceM}}) {
    // A missing key would come back as -1 instead of the constant.
    EXPECT_EQ(defaults_doc.number(group, key, -1), fallback) << group << "." << key;
  }
}

// Every typed getter: with nothing stored it answers what the default document holds.
TEST(SettingsView, TypedGettersFallBackToTheDefaultDocument) {
  const json::Value empty = json::Value::object();
  const json::Value doc = default_settings();
  const SettingsView none(empty), full(doc);
  using Flag = bool (SettingsView::*)() const;
  // Pointers to members let one loop call getters of the same signature. A new getter belongs in
  // the list for its return type, or this check does not cover it.
  for (Flag f : {&SettingsView::trail_enabled, &SettingsView::minimap_visible, &SettingsView::minimap_require_game,
                 &SettingsView::minimap_click_through, &SettingsView::minimap_click_to_expand,
                 &SettingsView::kestrova_dino_enabled, &SettingsView::kestrova_use_map_position,
                 &SettingsView::kestrova_show_overlay_panel, &SettingsView::kestrova_show_quests_panel,
                 &SettingsView::vornpilot_enabled, &SettingsView::vornpilot_use_map_position,
                 &SettingsView::vornpilot_map_pref_user_set, &SettingsView::vornpilot_show_overlay_panel,
                 &SettingsView::vornpilot_show_quests_panel, &SettingsView::english}) {
    EXPECT_EQ((none.*f)(), (full.*f)());
  }
  using Number = double (SettingsView::*)() const;
  for (Number f : {&SettingsView::trail_break_after_minutes, &SettingsView::trail_break_after_metres,
                   &SettingsView::trail_min_node_distance_m, &SettingsView::minimap_size_px,
                   &SettingsView::minimap_margin_px, &SettingsView::minimap_opacity, &SettingsView::minimap_radius_m,
                   &SettingsView::vornpilot_poll_interval_s}) {
    EXPECT_EQ((none.*f)(), (full.*f)());
  }
  using Text = std::string (SettingsView::*)() const;
  for (Text f : {&SettingsView::minimap_corner, &SettingsView::vornpilot_auth_mode, &SettingsView::vornpilot_domain,
                 &SettingsView::ptt_key}) {
    EXPECT_EQ((none.*f)(), (full.*f)());
  }
  // Returns an int, so it fits none of the lists above and is compared by itself.
  EXPECT_EQ(none.kestrova_poll_interval_s(), full.kestrova_poll_interval_s());
  EXPECT_EQ(full.ptt_key(), "F8");
}

TEST(SettingsView, TypedGettersReadStoredValuesByTheirKind) {
  struct Case {
    const char* doc;
    // Cut to a whole number and capped: 7.9 gives 7 and 1000 gives 60. A negative number, such as
    // -4, gives the default 3, as a boolean does.
    int kestrova_poll;
    // Raised to at least 5, so 2 gives 5, while a fraction such as 30.5 is kept. The text "30" is
    // not a number and gives 10.
    double vornpilot_poll;
    // A text with something in it is returned with its outer spaces, but one of spaces only counts
    // as unset and gives F8, as does a number or a voice group that is not an object.
    std::string ptt_key;
    // Off only for the boolean false; the text "no" and a telemetry group that is a number leave
    // it on.
    bool telemetry;
    bool dino_enabled;     // on unless the boolean false
    bool vornpilot_on;     // on only as the boolean true
    // True only for the exact text "en"; "EN" does not count.
    bool english;
  };
  const std::vector<Case> cases = {
      {"{}", 3, 10, "F8", true, true, false, false},
      {R"({"kestrova":{"poll_interval_s":7.9,"dino_enabled":false},"vornpilot":{"poll_interval_s":2,"enabled":true},
           "voice":{"ptt_key":" Ctrl+F9 "},"telemetry":{"enabled":false},"language":"en"})",
       7, 5, " Ctrl+F9 ", false, false, true, true},
      {R"({"kestrova":{"poll_interval_s":1000,"dino_enabled":"false"},"vornpilot":{"poll_interval_s":30.5,"enabled":1},
           "voice":{"ptt_key":"  "},"telemetry":{"enabled":"no"},"language":"EN"})",
       60, 30.5, "F8", true, true, false, false},
      {R"({"kestrova":{"poll_interval_s":-4,"dino_enabled":0},"vornpilot":{"poll_interval_s":"30"},
           "voice":{"ptt_key":8},"telemetry":3,"language":null})",
       3, 10, "F8", true, true, false, false},
      {R"({"kestrova":{"poll_interval_s":true},"voice":"F9","telemetry":{"enabled":true}})", 3, 10, "F8", true, true,
       false, false},
  };
  for (const Case& c : cases) {
    json::Value doc = J(c.doc);
    SettingsView v(doc);
    EXPECT_EQ(v.kestrova_poll_interval_s(), c.kestrova_poll) << c.doc;
    EXPECT_EQ(v.vornpilot_poll_interval_s(), c.vornpilot_poll) << c.doc;
    EXPECT_EQ(v.ptt_key(), c.ptt_key) << c.doc;
    EXPECT_EQ(v.telemetry_enabled(), c.telemetry) << c.doc;
    EXPECT_EQ(v.kestrova_dino_enabled(), c.dino_enabled) << c.doc;
    EXPECT_EQ(v.vornpilot_enabled(), c.vornpilot_on) << c.doc;
    EXPECT_EQ(v.english(), c.english) << c.doc;
  }
}

TEST(SettingsView, HotkeyBindingsAreTheTextsInKeyOrder) {
  json::Value doc = J(R"({"hotkeys":{"zoom_in":"Ctrl+Alt+Right","mark_here":"","reload_ui":5,"b":"B"}})");
  using Bindings = std::vector<std::pair<std::string, std::string>>;
  // The result is sorted by key, not in the order written above. The number under reload_ui is
  // dropped, while the empty text under mark_here is kept, so callers must expect bindings without
  // a key.
  EXPECT_EQ(SettingsView(doc).hotkey_bindings(), (Bindings{{"b", "B"}, {"mark_here", ""}, {"zoom_in", "Ctrl+Alt+Right"}}));
  // A missing group, a group that is an array and a document that is an array all give an empty
  // list, not an error.
  for (const char* text : {"{}", R"({"hotkeys":[1]})", "[]"}) {
    json::Value other = J(text);
    EXPECT_TRUE(SettingsView(other).hotkey_bindings().empty()) << text;
  }
}

TEST(SettingsView, ValuesOfTheWrongKindTakeTheDefault) {
  struct Case {
    const char* doc;
    std::chrono::milliseconds clipboard;
    uint64_t game_rect;
    core::NumberStyle style;
    std::optional<std::string> language;
  };
  using ms = std::chrono::milliseconds;
  // Limits differ by getter: a clipboard interval of 5 is raised to 100, while a game_rect_ms of
  // -3 becomes 0 and 2.9 becomes 2. The huge 1e300 ends at the largest duration, since converting
  // such a value straight to an integer is undefined in C++. Number styles are matched with their
  // letter case, so "EU" gives Auto. The text "250" is not read as a number.
  const std::vector<Case> cases = {
      {R"({"poll":{"clipboard_ms":250,"game_rect_ms":500},"number_format":"eu","language":"en"})", ms(250), 500,
       core::NumberStyle::Eu, "en"},
      {R"({"poll":{"clipboard_ms":"250","game_rect_ms":true},"number_format":"EU","language":5})", ms(400), 1000,
       core::NumberStyle::Auto, std::nullopt},
      {R"({"poll":{"clipboard_ms":5,"game_rect_ms":-3}})", ms(100), 0, core::NumberStyle::Auto, std::nullopt},
      {R"({"poll":{"clipboard_ms":1e300,"game_rect_ms":2.9}})", ms(std::chrono::milliseconds::max()), 2,
       core::NumberStyle::Auto, std::nullopt},
      {R"({"poll":7,"number_format":"us"})", ms(400), 1000, core::NumberStyle::Us, std::nullopt},
      {"[1,2]", ms(400), 1000, core::NumberStyle::Auto, std::nullopt},
  };
  for (const Case& c : cases) {
    json::Value doc = J(c.doc);
    SettingsView v(doc);
    EXPECT_EQ(v.clipboard_poll(), c.clipboard) << c.doc;
    EXPECT_EQ(v.game_rect_ms(), c.game_rect) << c.doc;
    EXPECT_EQ(v.number_style(), c.style) << c.doc;
    EXPECT_EQ(v.language(), c.language) << c.doc;
  }
}

// Each listener adds its letter and 1 or 0 for a changed language, so the list shows both the
// result and the order: es to en gives a1 then b1, and en to en gives a0 then b0. One change
// reaches every listener before the next is sent.
TEST(SettingsSubscriptions, EveryListenerHearsEachChangeInOrder) {
  SettingsSubscriptions subs;
  std::vector<std::string> heard;
  subs.subscribe([&](const SettingsChange& c) { heard.push_back("a" + std::to_string(language_changed(c))); });
  subs.subscribe([&](const SettingsChange& c) { heard.push_back("b" + std::to_string(language_changed(c))); });
  json::Value es = J(R"({"language":"es"})"), en = J(R"({"language":"en"})"), five = J(R"({"language":5})");
  subs.notify({es, en});
  subs.notify({en, en});
  subs.notify({five, json::Value::object()});  // two values that are not text count as equal
  EXPECT_EQ(heard, (std::vector<std::string>{"a1", "b1", "a0", "b0", "a0", "b0"}));
}

TEST(TelemetryEnabled, OnlyABooleanFalseTurnsItOff) {
  struct Case {
    const char* settings;
    bool enabled;
  };
  // A missing or misshapen value leaves telemetry on. That includes "telemetry":false, where the
  // group itself is the boolean and there is no enabled member to read.
  const std::vector<Case> cases = {
      {R"({"telemetry":{"enabled":false}})", false}, {R"({"telemetry":{"enabled":true}})", true},
      {R"({"telemetry":{"enabled":"false"}})", true}, {R"({"telemetry":{"enabled":0}})", true},
      {R"({"telemetry":{}})", true},                  {R"({"telemetry":false})", true},
      {R"({})", true},                                {R"(null)", true},
  };
  // The document is a temporary that lives until the end of the full expression, long enough for
  // the getter to read it.
  for (const auto& c : cases) EXPECT_EQ(SettingsView(J(c.settings)).telemetry_enabled(), c.enabled) << c.settings;
}

}  // namespace
}  // namespace vo::app
