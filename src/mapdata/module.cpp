#include "src/mapdata/module.h"

namespace vo::mapdata {

commands::Module module() {
  commands::Module m;
  m.name = "mapdata";
  m.commands = command_entries();
  return m;
}

commands::Module running_module(FetchEnv env) {
  commands::Module m = module();
  auto downloads = std::make_shared<commands::MapDownloadService>();
  downloads->fetch_all = [env](bool force) { (void)fetch_all(env, force); };
  downloads->download_basemap = [env](BasemapVariant variant) -> commands::Done {
    return download_basemap_with_progress(env, variant, false);
  };
  m.services.provide(std::move(downloads));
  return m;
}

}  // namespace vo::mapdata
