// The JSON writer and the record reader on a settings-sized document and on a 1 MB document.
#include <benchmark/benchmark.h>

#include "src/base/json.h"

namespace {

using vo::json::Value;

// Nested lists of name and value pairs become objects, so the result is a document two levels deep
// with texts, flags, whole numbers and fractions. It holds no arrays, so the settings figures say
// nothing about them.
Value settings_like() {
  Value v = Value::object();
  v["minimap"] = {{"visible", true}, {"corner", "bottom-right"}, {"margin_px", 16}, {"size_px", 260},
                  {"opacity", 0.85}, {"radius_m", 350.0}, {"click_through", false}};
  v["hotkeys"] = {{"toggle_minimap", "Ctrl+Shift+M"}, {"zoom_in", "Ctrl+Shift+Up"}, {"zoom_out", "Ctrl+Shift+Down"}};
  v["layers"] = {{"water", true}, {"food", true}, {"landmark", false}, {"animal", true}};
  v["map"] = {{"basemap", "quarlen"}, {"follow", true}};
  v["trail"] = {{"enabled", true}, {"break_after_minutes", 15}, {"break_after_metres", 200}, {"min_node_distance_m", 5}};
  v["language"] = "es";
  v["number_format"] = "auto";
  v["telemetry"] = {{"enabled", true}};
  v["poll"] = {{"clipboard_ms", 250}};
  return v;
}

// One record is appended per pass, so i runs from 0 to 8999, at roughly 100 characters a record
// once written. Nothing is random: i = 3 gives "poi-3", x = -250000.5 + 39.75 = -249960.75, y =
// 119977.75, kind "water" and radius 3.
Value megabyte() {
  Value points = Value::array();
  for (int i = 0; points.size() < 9000; ++i) {
    points.push_back({{"id", "poi-" + std::to_string(i)},
                      {"name", "Lago de las piedras " + std::to_string(i)},
                      {"x", -250000.5 + i * 13.25},
                      {"y", 120000.25 - i * 7.5},
                      {"kind", i % 3 == 0 ? "water" : "food"},
                      {"radius", i % 17}});
  }
  return Value{{"points", points}};
}

void BM_WriteSettings(benchmark::State& state) {
  Value v = settings_like();
  for (auto _ : state) benchmark::DoNotOptimize(vo::json::write_pretty(v));
  state.SetItemsProcessed(state.iterations());
}

void BM_ParseSettings(benchmark::State& state) {
  // The text is made once, before the timing, and in the pretty form, so the byte rate counts its
  // white space too.
  std::string text = vo::json::write_pretty(settings_like());
  for (auto _ : state) benchmark::DoNotOptimize(vo::json::parse(text));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_WriteMegabyte(benchmark::State& state) {
  Value v = megabyte();
  // One write outside the timing gives the length for the byte rate; v does not change, so the
  // timed writes yield the same length.
  size_t bytes = vo::json::write(v).size();
  for (auto _ : state) benchmark::DoNotOptimize(vo::json::write(v));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}

void BM_ReadMegabyteRecords(benchmark::State& state) {
  std::string text = vo::json::write(megabyte());
  for (auto _ : state) {
    auto doc = vo::json::parse_for_records(text);
    size_t ok = 0;
    for (const auto& p : (*doc)["points"]) {
      vo::json::RecordReader r(p, "struct Point");
      std::string id, name;
      double x, y;
      int64_t radius;
      // The chain stops at the first field that cannot be read, so a record adds 1 when all five
      // are read and 0 otherwise. "kind" is in the record but not asked for.
      ok += r.req_string("id", id) && r.req_string("name", name) && r.req_f64("x", x) && r.req_f64("y", y) &&
            r.req_i64("radius", radius);
    }
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_WriteSettings);
BENCHMARK(BM_ParseSettings);
BENCHMARK(BM_WriteMegabyte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMegabyteRecords)->Unit(benchmark::kMillisecond);

}  // namespace
