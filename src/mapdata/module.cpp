/*
 * Assembles the map-data module in two forms: the bare commands, and the same commands with a
 * downloads client added. The running form also gets an early step that upgrades the point cache,
 * starts the top-up and, if the minimap image is missing, hands back a thread that downloads it.
 * The start-up work is held as replaceable functions, and an empty one is skipped.
 */
#include "src/mapdata/module.h"

#include <string>
#include <string_view>

#include "src/app/data_dirs.h"
#include "src/base/log.h"
#include "src/mapdata/upgrade.h"
#include "src/platform/session.h"

namespace vo::mapdata {

commands::Module module() { return commands::command_module("mapdata", command_entries()); }

namespace {

// The downloads and start-up steps over the run's local data folder, telling every window of
// their progress.
commands::Module make_running(commands::RunningParts& parts) {
  // The emit callback keeps this raw pointer inside FetchEnv, so the shell must outlive every copy
  // of the environment, including those held by the download thread.
  shell::Shell* shell = &parts.app.shell;
  std::filesystem::path local = app::local_data_dir(*parts.platform.env);
  FetchEnv env = fetch_env_from_environment(local, [shell](std::string_view name, const std::string& payload) {
    (void)shell->emit(std::string(name), payload);  // a refused emission is ignored
  });
  // This call copies env; the next line moves it away. Swapping the two would build the client
  // from a moved-from environment.
  commands::Module m = running_module(env);
  m.early_step = early_step(running_start_steps(local, std::move(env)));
  return m;
}

}  // namespace

StartSteps running_start_steps(const std::filesystem::path& local_data_dir, FetchEnv env) {
  // One immutable environment is shared by both download lambdas, and the shared pointer keeps it
  // alive for as long as any copy of the steps exists.
  auto shared = std::make_shared<const FetchEnv>(std::move(env));
  StartSteps steps;
  steps.upgrade_pois_cache = [local_data_dir] { upgrade_pois_cache(local_data_dir); };
  steps.start_map_topup = [shared] { (void)start_map_topup(*shared); };
  steps.fetch_all = [shared](bool force) { (void)fetch_all(*shared, force); };
  return steps;
}

std::function<std::vector<commands::ModuleThread>(app::Application&)> early_step(StartSteps steps) {
  // The steps are captured by value, here and again in the thread's body, so the thread can
  // outlive this function object. The presence check runs when the step is called, after the
  // upgrade and the top-up call, not when the step is built.
  return [steps](app::Application& app) {
    if (steps.upgrade_pois_cache) steps.upgrade_pois_cache();
    if (steps.start_map_topup) steps.start_map_topup();
    std::vector<commands::ModuleThread> threads;
    if (!basemap_present(app::local_data_dir(app.state.env)))
      threads.push_back({"basemap-download", [steps](app::Application&) { download_missing_basemap(steps); }});
    return threads;
  };
}

void download_missing_basemap(const StartSteps& steps) {
  // A map-data line: under the downloads' own target.
  VO_INFO("vaelmor_overlay_lib::fetch", "basemap missing — downloading quarlen imagery");
  if (steps.fetch_all) steps.fetch_all(false);  // its events are the only report
}

bool basemap_present(const std::filesystem::path& local_dir) {
  std::error_code ec;
  auto st = std::filesystem::status(local_dir / "basemap" / "minimap.webp", ec);
  return !ec && std::filesystem::exists(st);
}

commands::ModuleMaker maker() { return {module, nullptr, make_running}; }

commands::Module running_module(FetchEnv env) {
  commands::Module m = module();
  // The cast hands the client over as the MapDownloads interface rather than as its concrete type.
  m.clients.provide(std::static_pointer_cast<MapDownloads>(std::make_shared<RunningMapDownloads>(std::move(env))));
  return m;
}

}  // namespace vo::mapdata
