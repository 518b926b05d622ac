#include "src/mapdata/module.h"

namespace vo::mapdata {

commands::Module module() { return commands::command_module("mapdata", command_entries()); }

commands::Module running_module(FetchEnv env) {
  commands::Module m = module();
  m.services.provide(std::static_pointer_cast<MapDownloads>(std::make_shared<RunningMapDownloads>(std::move(env))));
  return m;
}

}  // namespace vo::mapdata
