#include "src/mapdata/module.h"

#include <string>
#include <string_view>

#include "src/app/data_dirs.h"
#include "src/platform/session.h"

namespace vo::mapdata {

commands::Module module() { return commands::command_module("mapdata", command_entries()); }

namespace {

// The downloads over the run's local data folder, telling every window of their progress.
commands::Module make_running(commands::RunningParts& parts) {
  shell::Shell* shell = &parts.app.shell;
  return running_module(fetch_env_from_environment(
      app::local_data_dir(*parts.platform.env), [shell](std::string_view name, const std::string& payload) {
        (void)shell->emit(std::string(name), payload);  // a refused emission is ignored
      }));
}

}  // namespace

commands::ModuleMaker maker() { return {module, nullptr, make_running}; }

commands::Module running_module(FetchEnv env) {
  commands::Module m = module();
  m.services.provide(std::static_pointer_cast<MapDownloads>(std::make_shared<RunningMapDownloads>(std::move(env))));
  return m;
}

}  // namespace vo::mapdata
