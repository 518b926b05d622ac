// Hot paths of the overlay core: the clipboard text parser (every clipboard change and every
// replayed line) and the movement tracker (every position sample).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/calibration.h"
#include "core/coords.h"
#include "core/movement_tracker.h"

namespace {

using vo::core::NumberStyle;

const std::vector<std::string>& copy_location_texts() {
  static const std::vector<std::string> texts = {
      "Lat: -231654.353 Long: 52099.673 Alt: 1200.5",
      "Lat: 41151.966 Long: -88576.924 Alt: -3021.07",
      "LAT=12,345.5 long = 67,890",
      "Lat: \u2212159923.370\nLong: 293325.380\nAlt: 15000.25",
  };
  return texts;
}

void BM_ParseCopyLocation(benchmark::State& state) {
  const auto& texts = copy_location_texts();
  size_t i = 0;
  for (auto _ : state) {
    auto r = vo::core::parse_coordinates(texts[i++ % texts.size()], NumberStyle::Auto);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseCopyLocation);

// Plain numbers in automatic style: the labelled search fails, then both readings run.
void BM_ParsePlainNumbersAuto(benchmark::State& state) {
  const std::string text = "123.456, 789.012, 5.000";
  for (auto _ : state) {
    auto r = vo::core::parse_coordinates(text, NumberStyle::Auto);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParsePlainNumbersAuto);

std::string noise(size_t length, const std::string& alphabet, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string s;
  for (size_t i = 0; i < length; ++i) s.push_back(alphabet[pick(rng)]);
  return s;
}

// 4096 characters of clipboard noise: letters, digits, separators, the label letters.
void BM_ParseNoise4096(benchmark::State& state) {
  const std::string text = noise(4096, "abcdefghijklmnopqrstuvwxyz ABCLATONG:=.,-+0123456789\n\t", 7);
  for (auto _ : state) {
    auto r = vo::core::parse_coordinates(text, NumberStyle::Auto);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseNoise4096);

// The labelled search's worst case: many latitude labels and longitude words without a value,
// so the lazy scan from every latitude label runs to the end of the text.
void BM_ParseNoise4096LatitudeLabels(benchmark::State& state) {
  std::string text;
  while (text.size() + 12 <= 4096) text += "lat:12 long ";
  text.resize(4096, ' ');
  for (auto _ : state) {
    auto r = vo::core::parse_coordinates(text, NumberStyle::Auto);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseNoise4096LatitudeLabels);

// Other 4096-character shapes that once cost far more than typical texts: longitude labels
// with a separator but no value, latitude labels run into longitude words, a label followed
// by nothing but white space, and numbers in another script that the readers refuse, so
// both number readings walk every match of the text.
std::string repeated_to_4096(const std::string& unit, const std::string& head = "") {
  std::string text = head;
  while (text.size() + unit.size() <= 4096) text += unit;
  return text;
}

const std::vector<std::pair<std::string, std::string>>& worst_shapes() {
  static const std::vector<std::pair<std::string, std::string>> shapes = {
      {"longitude_without_value", repeated_to_4096("lat:1 long: x ")},
      {"latitude_into_longitude", repeated_to_4096("lat:1long")},
      {"label_then_white_space", repeated_to_4096(" ", "lat:")},
      {"other_script_digits", repeated_to_4096("\u0661\u0662 ")},
  };
  return shapes;
}

void BM_ParseWorstShape4096(benchmark::State& state) {
  const auto& [name, text] = worst_shapes()[static_cast<size_t>(state.range(0))];
  state.SetLabel(name);
  for (auto _ : state) {
    auto r = vo::core::parse_coordinates(text, NumberStyle::Auto);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseWorstShape4096)->DenseRange(0, 3);

void BM_ParseTooLong(benchmark::State& state) {
  const std::string text = "Lat: 150000 Long: 250000" + std::string(4096, ' ');
  for (auto _ : state) {
    auto r = vo::core::parse_coordinates(text, NumberStyle::Auto);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseTooLong);

// A walk of 3 m steps with a segment cut every 500 samples; the trail is cleared now and then
// so memory stays flat over long runs.
void BM_TrackerUpdate(benchmark::State& state) {
  vo::core::MovementTracker tracker(vo::core::default_calibration(), 900, 200, 5);
  double x = 0, y = 0, t = 0;
  int64_t n = 0;
  for (auto _ : state) {
    ++n;
    x += 300;
    y += (n % 2) ? 40 : -40;
    t += 1;
    if (n % 500 == 0) x += 50000;
    auto flags = tracker.tracker_update(x, y, 0, t);
    benchmark::DoNotOptimize(flags);
    auto heading = tracker.current_heading(t);
    benchmark::DoNotOptimize(heading);
    if (n % 100000 == 0) tracker.tracker_clear();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrackerUpdate);

void BM_WorldToPixel(benchmark::State& state) {
  const auto& cal = vo::core::default_calibration();
  double x = -231654.353;
  for (auto _ : state) {
    x += 1;
    auto p = vo::core::world_to_pixel(cal, x, 52099.673);
    benchmark::DoNotOptimize(p);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorldToPixel);

}  // namespace
