#pragma once
// Map data as a module: the map information commands, the points of interest made ready to
// draw (`get_pois_render`, cached in the application state), the download run of
// `fetch_data` and the basemap switch of `set_basemap_source`, which reach the downloads as
// their client. The parse run that writes the point document is a plain function
// (parse_run.h) for the downloads and start-up steps that call it.
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "src/commands/module.h"
#include "src/mapdata/fetch.h"

namespace vo::mapdata {

// What the download commands reach.
class MapDownloads {
 public:
  virtual ~MapDownloads() = default;
  // One download run of imagery and point data; its outcome reaches pages through events.
  virtual void fetch(bool force) = 0;
  // Downloads the vornmaps light or dark image (announced on "fetch://progress").
  virtual commands::Done download(BasemapVariant variant) = 0;
};

// The downloads of the running program over `env`.
class RunningMapDownloads final : public MapDownloads {
 public:
  explicit RunningMapDownloads(FetchEnv env) : env_(std::move(env)) {}
  void fetch(bool force) override { (void)fetch_all(env_, force); }
  commands::Done download(BasemapVariant variant) override {
    return download_basemap_with_progress(env_, variant, false);
  }

 private:
  const FetchEnv env_;
};

// What the map data does at start-up: the point-cache upgrade, the map top-up and, when the
// basemap is missing, a download run.
struct StartSteps {
  std::function<void()> upgrade_pois_cache;
  std::function<void()> start_map_topup;  // returns at once
  std::function<void(bool force)> fetch_all;
};
StartSteps running_start_steps(const std::filesystem::path& local_data_dir, FetchEnv env);

// The module's early start-up step over `steps`: the upgrade, the top-up, and the
// "basemap-download" thread when the basemap is missing.
std::function<std::vector<commands::ModuleThread>(app::Application&)> early_step(StartSteps steps);

// The body of the basemap download thread.
void download_missing_basemap(const StartSteps& steps);

// Whether "minimap.webp" in the local folder's "basemap" can be seen (its metadata read).
bool basemap_present(const std::filesystem::path& local_dir);

// The entries of this subsystem's commands.
std::span<const commands::CommandEntry> command_entries();

// The commands alone: the downloads answer "unavailable".
commands::Module module();
// The same with the downloads over `env`.
commands::Module running_module(FetchEnv env);
// Its maker: the running form over the run's local data folder.
commands::ModuleMaker maker();

}  // namespace vo::mapdata
