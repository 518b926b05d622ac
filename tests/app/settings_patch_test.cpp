#include "src/app/settings_patch.h"

#include <gtest/gtest.h>

#include <functional>

#include "src/app/app_state.h"
#include "tests/app/app_test_support.h"
#include "tests/support/app_world.h"

namespace vo::app {
namespace {
namespace fs = std::filesystem;
using json::Value;

// The text must be valid JSON, because the parse result is dereferenced without a check.
Value J(const char* text) { return *json::parse(text); }

// Stands in for the tray by counting the settings changes that language_changed accepts. The
// subscription captures this, so the fixture has to stay where it was built.
struct PatchFixture : test::AppWorld {
  int tray_refreshes = 0;
  PatchFixture() {
    state->settings_changed.subscribe([this](const app::SettingsChange& c) {
      if (app::language_changed(c)) ++tray_refreshes;
    });
  }
};

TEST(PatchFeatures, CountedByTheTable) {
  struct Row {
    const char* patch;
    std::vector<std::pair<const char*, uint32_t>> counts;  // every other counter stays 0
  };
  // What counts is that a key is present, not its value: null counts like false. Both trail keys
  // in one patch still give one trail_view, while layers adds one for each key it holds and
  // nothing when it is not an object.
  const std::vector<Row> rows = {
      {R"({"minimap":{"visible":false}})", {{"minimap_toggle", 1}}},
      {R"({"minimap":{"visible":null}})", {{"minimap_toggle", 1}}},
      {R"({"minimap":{"size_px":200}})", {}},
      {R"({"minimap":true})", {}},
      {R"({"language":"en"})", {{"language_switch", 1}}},
      {R"({"language":null})", {{"language_switch", 1}}},
      {R"({"trail":{"enabled":false},"minimap":{"show_trail":false}})", {{"trail_view", 1}}},
      {R"({"minimap":{"show_trail":true}})", {{"trail_view", 1}}},
      {R"({"vornpilot":{"show_quests_panel":true}})", {{"quests_open", 1}}},
      {R"({"kestrova":{"show_quests_panel":true}})", {}},
      {R"({"layers":{"water":true,"food":false}})", {{"layer_toggle", 2}}},
      {R"({"layers":{"a":1,"b":2,"c":3}})", {{"layer_toggle", 3}}},
      {R"({"layers":["water"]})", {}},
      {R"({"layers":{}})", {}},
      {R"({"minimap":{"visible":true,"show_trail":true},"language":"es","layers":{"x":true}})",
       {{"minimap_toggle", 1}, {"trail_view", 1}, {"language_switch", 1}, {"layer_toggle", 1}}},
  };
  for (const auto& r : rows) {
    telemetry::FeatureCounters counters;
    count_patch_features(counters, J(r.patch));
    // Walks all slots and not just the listed ones, so a patch that also bumps an unrelated
    // counter fails.
    for (size_t slot = 0; slot < telemetry::kFeatureSlotCount; ++slot) {
      uint32_t expected = 0;
      for (auto& [name, n] : r.counts)
        if (telemetry::kFeatureSlotNames[slot] == name) expected = n;
      EXPECT_EQ(counters.value(slot), expected) << r.patch << " " << telemetry::kFeatureSlotNames[slot];
    }
  }
}

TEST(PatchSettings, MergesAnnouncesAndQueues) {
  PatchFixture f;
  Value result = patch_settings(*f.state, f.shell, J(R"({"minimap":{"poi_colors":{"food":"#000000"}},"layers":{"water":true}})"));
  Value expected = default_settings();
  // Only the named leaf changes; the neighbouring colours and the rest of the minimap group must
  // survive the merge.
  expected["minimap"]["poi_colors"]["food"] = "#000000";
  expected["layers"]["water"] = true;
  EXPECT_EQ(result, expected);
  EXPECT_EQ(f.state->settings.copy(), expected);
  auto emitted = f.shell.emitted();
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_EQ(emitted[0].event, "settings://changed");
  EXPECT_EQ(emitted[0].payload_json, json::write(expected));
  // Taking the message empties the queue. The document in a message is optional, so its presence
  // is checked before it is read.
  auto queued = f.state->settings_tx->try_receive();
  ASSERT_TRUE(queued && queued->document);
  EXPECT_EQ(*queued->document, expected);
  EXPECT_EQ(f.state->features.value("layer_toggle"), 1u);
  EXPECT_EQ(f.tray_refreshes, 0);
}

TEST(PatchSettings, ArraysAreReplacedWhole) {
  PatchFixture f;
  patch_settings(*f.state, f.shell, J(R"({"extra":[1,2,3]})"));
  EXPECT_EQ(patch_settings(*f.state, f.shell, J(R"({"extra":[4]})"))["extra"], J("[4]"));
}

TEST(PatchSettings, NonObjectPatchIsRefused) {
  for (const char* patch : {"[1,2]", "5", "null", "\"text\"", "true"}) {
    SCOPED_TRACE(patch);
    // A fresh fixture for each patch, so the state, events and queue of one form cannot hide a
    // change made by another.
    PatchFixture f;
    Value result = patch_settings(*f.state, f.shell, J(patch));
    EXPECT_EQ(result, default_settings());
    EXPECT_EQ(f.state->settings.copy(), default_settings());
    EXPECT_TRUE(f.shell.emitted().empty());
    EXPECT_FALSE(f.state->settings_tx->try_receive().has_value());
  }
}

TEST(PatchSettings, LanguageChangeRebuildsTheTrayOnce) {
  PatchFixture f;
  patch_settings(*f.state, f.shell, J(R"({"language":"en"})"));
  patch_settings(*f.state, f.shell, J(R"({"language":"en"})"));
  // The second patch repeats the value, so it is no change for the tray, yet it is still counted
  // as a use of the feature. Going from "en" to null below is the second change, and null to 5 is
  // none.
  EXPECT_EQ(f.tray_refreshes, 1);
  EXPECT_EQ(f.state->features.value("language_switch"), 2u);
  // Two non-text values count as equal.
  patch_settings(*f.state, f.shell, J(R"({"language":null})"));
  patch_settings(*f.state, f.shell, J(R"({"language":5})"));
  EXPECT_EQ(f.tray_refreshes, 2);
}

// Twenty patches 100 ms apart on the injectable clock: one write, 1.2 s after the last one,
// holding the last values; one announcement per patch.
TEST(PatchSettings, TwentyPatchesLeadToOneWrite) {
  PatchFixture f;
  int writes = 0;
  SettingsFiles files = f.state->files;
  SettingsSaver saver(
      f.state->settings_tx,
      [&](const Value& d) {
        ++writes;
        return save_settings(files, d);
      },
      f.clock);
  // Patch i is sent at t0 + i * 0.1 with size 100 + i, so the last one comes at 1.9 s with size
  // 119 and the write is due at 3.1 s.
  const double t0 = f.clock.monotonic_seconds();
  for (int i = 0; i < 20; ++i) {
    f.clock.set(t0 + i * 0.1);
    patch_settings(*f.state, f.shell, Value{{"minimap", {{"size_px", 100 + i}}}});
    // Pumping after each patch lets the saver take it at its own time, which moves the deadline
    // on. Without it all twenty would be taken together at the end and the restarts would go
    // untested.
    saver.pump();
  }
  const double last = t0 + 1.9;
  // The small tolerance stops the loop before the deadline even if the added steps of 0.05 round
  // slightly low; otherwise one pump could land on 3.1 s and write.
  for (double t = last; t < last + 1.2 - 1e-9; t += 0.05) {
    f.clock.set(t);
    saver.pump();
  }
  EXPECT_EQ(writes, 0);
  EXPECT_FALSE(fs::exists(f.settings_path()));
  f.clock.set(last + 1.2);
  saver.pump();
  EXPECT_EQ(writes, 1);
  auto stored = json::parse(test::read_file(f.settings_path()));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ((*stored)["minimap"]["size_px"], 119);
  EXPECT_EQ(*stored, f.state->settings.copy());
  f.clock.set(last + 10);
  saver.pump();
  EXPECT_EQ(writes, 1);
  auto names = f.shell.emitted_names();
  EXPECT_EQ(names, std::vector<std::string>(20, "settings://changed"));
}

TEST(PatchSettings, UnwritableSettingsWarnOncePerQuietPeriod) {
  PatchFixture f;
  // A plain file stands where the settings directory would have to be, so writing below it fails
  // whatever the user's rights are.
  test::write_file(f.dir / "blocked", "");
  SettingsFiles files{f.dir / "blocked" / "settings.json", f.dir / "blocked" / "hotkeys.json"};
  SettingsSaver saver(f.state->settings_tx, [&](const Value& d) { return save_settings(files, d); }, f.clock);
  test::LogRecorder logs;
  for (int round = 0; round < 2; ++round) {
    patch_settings(*f.state, f.shell, J(R"({"language":"en"})"));
    saver.pump();
    // Each round is longer than the 1.2 s quiet period. The first save fails at 1.5 s and its
    // retry would be due at 3.5 s, so the second warning at 3.0 s belongs to the second patch.
    f.clock.advance(1.5);
    saver.pump();
  }
  auto warnings = logs.messages(log::Level::Warn, "vaelmor_overlay_lib::state");
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_TRUE(warnings[0].starts_with("settings save failed: "));
  EXPECT_EQ(f.state->settings.copy()["language"], "en");
}


// {"deep": [[...]]} with `levels` nested arrays, built without parsing.
Value deep_patch(size_t levels) {
  Value patch = Value::object();
  Value* at = &patch["deep"];
  *at = Value::array();
  for (size_t i = 1; i < levels; ++i) {
    at->push_back(Value::array());
    at = &at->back();
  }
  return patch;
}

TEST(PatchSettings, OverTheLimitsIsRefusedAndChangesNothing) {
  struct Case {
    std::string name;
    // A function and not a value, because the patch is built twice: once for apply_settings_patch
    // and once for patch_settings.
    std::function<Value()> patch;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"20,000 nested arrays", [] { return deep_patch(20'000); }, "settings patch refused: nesting deeper than 256 levels"},
      {"a patch over the size", [] { return Value{{"notes", std::string(kMaxSettingsBytes, 'x')}}; },
       "settings patch refused: larger than 4194304 bytes"},
      // 200 levels pass the depth limit, but their pretty text (two spaces per level and
      // line) would make settings.json far larger than the limit.
      {"a patch whose document would be over the size",
       [] {
         // As compact text each chain is only about 400 bytes, so the patch itself is small.
         // Pretty-printed, one chain needs some 80,000 bytes of indentation, and eighty of them
         // come to about 6.4 million, above the limit of 4,194,304.
         Value p = deep_patch(200);
         p["wide"] = Value::array();
         for (int i = 0; i < 80; ++i) p["wide"].push_back(deep_patch(200)["deep"]);
         return p;
       },
       "settings patch refused: the settings would be larger than 4194304 bytes"},
  };
  for (const auto& c : cases) {
    PatchFixture f;
    test::LogRecorder rec;
    Value before = f.state->settings.copy();
    auto r = apply_settings_patch(*f.state, f.shell, c.patch());
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(r.error(), c.error) << c.name;
    EXPECT_EQ(f.state->settings.copy(), before) << c.name;
    EXPECT_TRUE(f.shell.emitted().empty()) << c.name;
    EXPECT_FALSE(f.state->settings_tx->try_receive().has_value()) << c.name;
    EXPECT_EQ(rec.messages(log::Level::Warn, "vaelmor_overlay_lib::state"), std::vector<std::string>{c.error});
    // The plain form answers with the unchanged document.
    EXPECT_EQ(patch_settings(*f.state, f.shell, c.patch()), before) << c.name;
  }
  // Just inside the depth limit is an ordinary patch.
  PatchFixture f;
  // The outer object takes one level, so kMaxDepth - 1 arrays bring the whole patch to exactly
  // kMaxDepth.
  auto ok = apply_settings_patch(*f.state, f.shell, deep_patch(json::kMaxDepth - 1));
  ASSERT_TRUE(ok.has_value()) << ok.error();
  EXPECT_EQ(json::depth((*ok)["deep"]), json::kMaxDepth - 1);
}

}  // namespace
}  // namespace vo::app
