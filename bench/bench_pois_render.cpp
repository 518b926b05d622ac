// `get_pois_render` on a document of 10,000 items (points, circles and 12-corner polygons in
// point and zone layers): cold, with the document read, parsed and placed, and cached.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "src/app/app_state.h"
#include "src/app/data_dirs.h"
#include "src/base/json.h"
#include "src/commands/context.h"
#include "src/mapdata/pois_render.h"
#include "src/platform/fake/fake_env.h"
#include "tests/support/fake_shell.h"

namespace {

namespace fs = std::filesystem;

// The layer follows i % 6 and the shape i % 10, so shapes are not tied to the kind of their layer:
// item 8 is a polygon in the point layer "region". Of 10,000 items, 7,000 are plain points, 1,000
// circles and 2,000 polygons.
std::string pois_document(int items) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> world(-500000, 500000);
  const char* layers[][2] = {{"saltrock", "point"}, {"water", "point"}, {"region", "point"},
                             {"sanctuary", "zone"}, {"migration", "zone"}, {"food", "zone"}};
  vo::json::Value doc;
  doc["version"] = 4;
  for (int i = 0; i < items; ++i) {
    auto& [name, kind] = layers[i % 6];
    // The first item of a layer creates its entry and later ones find it again; the kind is then
    // simply written over with the same value.
    vo::json::Value& layer = doc["layers"][name];
    layer["kind"] = kind;
    vo::json::Value item = {{"label", fmt::format("{} {}", name, i)}};
    if (i % 10 < 7) {
      item["x"] = world(rng);
      item["y"] = world(rng);
    } else if (i % 10 < 8) {
      // update adds these names beside the label already set. The radius stays within 300 to 1199
      // m: item 1907 gets 300 + 107 = 407.
      item.update({{"shape", "circle"}, {"radius_m", 300 + i % 900}, {"x", world(rng)}, {"y", world(rng)}});
    } else {
      vo::json::Value points = vo::json::Value::array();
      // A list of two numbers becomes an [x, y] array. The corners are drawn independently, so the
      // outline may cross itself.
      for (int k = 0; k < 12; ++k) points.push_back({world(rng), world(rng)});
      item.update({{"shape", "polygon"}, {"points", std::move(points)}});
    }
    layer["items"].push_back(std::move(item));
  }
  return vo::json::write(doc);
}

struct World {
  fs::path dir;
  vo::platform::FakeEnvironment env;
  vo::test::FakeShell shell;
  std::unique_ptr<vo::app::AppState> state;
  std::unique_ptr<vo::app::WebviewHealth> webviews;
  std::unique_ptr<vo::app::Application> app;

  World() {
    std::string templ = (fs::temp_directory_path() / "vo-bench-XXXXXX").string();
    dir = mkdtemp(templ.data());
    // Set before the state is built and before local_data_dir is asked, so that both work from the
    // temporary folder given here.
    env.set("APPDATA", (dir / "roaming").string()).set("LOCALAPPDATA", (dir / "local").string());
    env.home = dir;
    env.cwd = dir;
    vo::app::AppStateConfig config;
    config.env = &env;
    config.start_saver_thread = false;
    state = vo::app::build_app_state(std::move(config));
    // The order of building matters: this takes the clock of the state, and the application is
    // handed the shell, the state and this object by reference.
    webviews = std::make_unique<vo::app::WebviewHealth>(state->clock);
    app = std::make_unique<vo::app::Application>(shell, *state, *webviews);
    fs::path local = vo::app::local_data_dir(env);
    fs::create_directories(local);
    std::ofstream(local / "pois_gateway.json", std::ios::binary) << pois_document(10'000);
  }
  ~World() {
    // Released by hand, in the reverse order of building, because members would otherwise be
    // destroyed only after this body, when the folder is already gone.
    app.reset();
    webviews.reset();
    state.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// Made on first use and destroyed at exit, which removes its folder.
World& world() {
  static World w;
  return w;
}

void BM_PoisRender10kCold(benchmark::State& st) {
  World& w = world();
  vo::commands::Context ctx{*w.app};
  size_t bytes = 0;
  for (auto _ : st) {
    // Emptied inside the loop, since a successful call may leave its answer for the next one; the
    // reset is therefore part of the measured time.
    w.state->pois_render_cache.with([](auto& cache) { cache.reset(); });
    auto answer = vo::mapdata::get_pois_render(ctx);
    if (!answer) st.SkipWithError(answer.error().c_str());
    bytes = answer ? answer->size() : 0;
    benchmark::DoNotOptimize(answer);
  }
  st.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PoisRender10kCold)->Unit(benchmark::kMillisecond);

void BM_PoisRender10kCached(benchmark::State& st) {
  World& w = world();
  // The call that follows is not timed: it fills the cache, so the first measured pass is already
  // a cached one, even when this benchmark runs alone.
  vo::commands::Context ctx{*w.app};
  (void)vo::mapdata::get_pois_render(ctx);
  for (auto _ : st) {
    auto answer = vo::mapdata::get_pois_render(ctx);
    if (!answer) st.SkipWithError(answer.error().c_str());
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_PoisRender10kCached)->Unit(benchmark::kMicrosecond);

// The cold answer step by step, each including the ones before: 0 the document parse,
// 1 and the placing of its items, 2 and the writing of the answer.
void BM_PoisRender10kParts(benchmark::State& st) {
  // The same generator and seed as for the file on disk give the same document, but it is held in
  // memory, so no step includes reading the file.
  const std::string text = pois_document(10'000);
  const vo::core::RawCalibration& cal = vo::core::calibration_for_source(vo::core::MapSource::Quarlen);
  for (auto _ : st) {
    if (st.range(0) == 0) {
      benchmark::DoNotOptimize(vo::json::parse(text));
    } else {
      // Parsed again in every pass, so the placing alone is the time of step 1 less that of step
      // 0, and the writing that of step 2 less step 1.
      vo::json::Value doc = *vo::json::parse(text);
      vo::json::Ordered layers = vo::mapdata::render_layers(doc, cal);
      if (st.range(0) == 2) benchmark::DoNotOptimize(vo::json::write(layers));
      benchmark::DoNotOptimize(layers);
    }
  }
}
BENCHMARK(BM_PoisRender10kParts)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
