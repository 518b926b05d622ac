// The waypoint and previous-trail commands at 100, 1,000 and 10,000 items: adding a waypoint
// through the dispatcher with the list already that long and the saver thread writing behind
// it (the answer is what the page waits for), and the previous trail read and encoded.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <fstream>
#include <memory>
#include <string>

#include "src/app/app_state.h"
#include "src/commands/dispatcher.h"
#include "src/waypoints/commands.h"
#include "src/overlay/trail_files.h"
#include "src/program/modules.h"
#include "src/platform/fake/fake_env.h"
#include "tests/support/fake_shell.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace vo;

struct World {
  test::TempDir dir;
  platform::FakeEnvironment env;
  test::FakeShell shell;
  std::unique_ptr<app::AppState> state;
  std::unique_ptr<app::WebviewHealth> webviews;
  std::unique_ptr<app::Application> app;
  std::unique_ptr<commands::Dispatcher> dispatcher;

  World() {
    env.set("APPDATA", (dir.path() / "roaming").string()).set("LOCALAPPDATA", (dir.path() / "local").string());
    env.home = dir.path();
    env.cwd = dir.path();
    app::AppStateConfig config;
    config.env = &env;
    config.start_saver_thread = true;  // as the program runs: writes behind the answers
    state = app::build_app_state(std::move(config));
    webviews = std::make_unique<app::WebviewHealth>(state->clock);
    app = std::make_unique<app::Application>(shell, *state, *webviews);
    auto modules = program::program_modules(program::core_module());
    dispatcher = std::make_unique<commands::Dispatcher>(*app, *program::command_table(modules),
                                                        program::command_clients(modules));
  }
  ~World() {
    dispatcher.reset();
    state->waypoint_saver.flush();
  }
  void fill_waypoints(size_t n) {
    state->waypoints.with([&](std::vector<overlay::Waypoint>& list) {
      list.clear();
      for (size_t i = 0; i < n; ++i)
        list.push_back(overlay::new_waypoint(fmt::format("punto {}", i), 1000.0 * static_cast<double>(i), 2000, 0,
                                             std::nullopt, state->clock));
    });
  }
};

// One add_waypoint_at_pixel answered, the list holding range(0) waypoints (trimmed back now
// and then, outside the timing).
void BM_AddWaypoint(benchmark::State& s) {
  World w;
  const size_t n = static_cast<size_t>(s.range(0));
  w.fill_waypoints(n);
  size_t answered = 0;
  int64_t i = 0;
  for (auto _ : s) {
    shell::Invoke inv;
    inv.command = "add_waypoint_at_pixel";
    inv.args_json = R"({"px":1234.5,"py":987,"name":"campamento"})";
    inv.window_label = "main";
    inv.own_page = true;
    inv.respond = [&](bool ok, std::string) { answered += ok; };
    w.dispatcher->invoke(std::move(inv));
    if (++i % 64 == 0) {
      s.PauseTiming();
      w.state->waypoints.with([&](std::vector<overlay::Waypoint>& list) { list.resize(n); });
      w.shell.clear_emitted();
      s.ResumeTiming();
    }
  }
  if (answered != static_cast<size_t>(s.iterations())) s.SkipWithError("an add was not answered");
  s.SetItemsProcessed(s.iterations());
}
BENCHMARK(BM_AddWaypoint)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// get_previous_trail's body on a trail file of range(0) points (what now runs on the pool).
void BM_PreviousTrail(benchmark::State& s) {
  World w;
  const std::filesystem::path file = w.dir.path() / "trail_20240101_000000.jsonl";
  {
    std::ofstream out(file);
    for (int64_t i = 0; i < s.range(0); ++i) {
      if (i % 1000 == 999) out << overlay::trail_break_line("2024-01-01T00:00:00+00:00") << '\n';
      out << overlay::trail_point_line("2024-01-01T00:00:00+00:00", 100000.0 + 600.0 * static_cast<double>(i),
                                       200000.5, 1200.25)
          << '\n';
    }
  }
  w.state->previous_trail.with([&](std::optional<std::filesystem::path>& p) { p = file; });
  commands::Context ctx{*w.app};
  size_t bytes = 0;
  for (auto _ : s) {
    commands::Reply r = waypoints::get_previous_trail(ctx);
    bytes = r ? r->size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  if (bytes == 0) s.SkipWithError("no trail answered");
  s.SetItemsProcessed(s.iterations() * s.range(0));
}
BENCHMARK(BM_PreviousTrail)->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
