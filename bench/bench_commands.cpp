// The command dispatcher's own cost for one call: name look-up, argument decoding, the body
// and the encoding of its answer, for small synchronous commands (the bridge is not part of it).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "src/app/app_state.h"
#include "src/commands/dispatcher.h"
#include "src/commands/table.h"
#include "src/minimap/module.h"
#include "src/program/modules.h"
#include "src/platform/fake/fake_env.h"
#include "tests/support/fake_shell.h"

namespace {

// A minimap that stays collapsed: the flag's question costs nothing beyond the dispatch.
struct CollapsedMinimap final : vo::minimap::MinimapClient {
  void toggle_view() override {}
  bool toggle_expanded() override { return false; }
  bool is_expanded() override { return false; }
};

struct World {
  std::filesystem::path dir;
  vo::platform::FakeEnvironment env;
  vo::test::FakeShell shell;
  std::unique_ptr<vo::app::AppState> state;
  std::unique_ptr<vo::app::WebviewHealth> webviews;
  std::unique_ptr<vo::app::Application> app;
  std::unique_ptr<vo::commands::Dispatcher> dispatcher;

  World() {
    std::string templ = (std::filesystem::temp_directory_path() / "vo-bench-XXXXXX").string();
    dir = mkdtemp(templ.data());
    env.set("APPDATA", (dir / "roaming").string()).set("LOCALAPPDATA", (dir / "local").string());
    env.home = dir;
    env.cwd = dir;
    vo::app::AppStateConfig config;
    config.env = &env;
    config.start_saver_thread = false;
    state = vo::app::build_app_state(std::move(config));
    webviews = std::make_unique<vo::app::WebviewHealth>(state->clock);
    app = std::make_unique<vo::app::Application>(shell, *state, *webviews);
    auto modules = vo::program::program_modules(vo::program::core_module());
    for (vo::commands::Module& m : modules)
      if (m.name == "minimap")
        m.clients.provide(std::static_pointer_cast<vo::minimap::MinimapClient>(std::make_shared<CollapsedMinimap>()));
    dispatcher = std::make_unique<vo::commands::Dispatcher>(*app, *vo::program::command_table(modules),
                                                            vo::program::command_clients(modules));
  }
  ~World() {
    dispatcher.reset();
    app.reset();
    webviews.reset();
    state.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// Made on first use and destroyed at exit, which removes its folder.
World& world() {
  static World w;
  return w;
}

void run(benchmark::State& st, const char* command, const char* args) {
  World& w = world();
  std::string last;
  size_t answered = 0;
  for (auto _ : st) {
    vo::shell::Invoke inv;
    inv.command = command;
    inv.args_json = args;
    inv.window_label = "main";
    inv.own_page = true;
    inv.respond = [&](bool, std::string text) {
      last = std::move(text);
      ++answered;
    };
    w.dispatcher->invoke(std::move(inv));
    benchmark::DoNotOptimize(last);
  }
  if (answered != static_cast<size_t>(st.iterations())) st.SkipWithError("a call was not answered");
}

// Two numbers decoded, one projection, a two-element array encoded.
void BM_DispatchPxToWorld(benchmark::State& st) { run(st, "maproom_px_to_world", R"({"px":1234.5,"py":987})"); }
// No arguments, a flag answered.
void BM_DispatchFlag(benchmark::State& st) { run(st, "minimap_is_expanded", "{}"); }
// A refused argument: the error text is built and answered.
void BM_DispatchInvalidArgs(benchmark::State& st) { run(st, "maproom_px_to_world", R"({"px":"1","py":2})"); }
void BM_DispatchNotFound(benchmark::State& st) { run(st, "get_settings_x", "{}"); }

void BM_FindCommand(benchmark::State& st) {
  const char* names[] = {"get_pois", "maproom_set_profile_loaded", "vornpilot_garage_restore", "Get_settings"};
  size_t i = 0;
  const vo::commands::CommandTable& table = world().dispatcher->table();
  for (auto _ : st) benchmark::DoNotOptimize(table.find(names[i++ & 3]));
}

BENCHMARK(BM_DispatchPxToWorld);
BENCHMARK(BM_DispatchFlag);
BENCHMARK(BM_DispatchInvalidArgs);
BENCHMARK(BM_DispatchNotFound);
BENCHMARK(BM_FindCommand);

}  // namespace
