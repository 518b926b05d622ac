#pragma once
// The companion client of the running program: one per process, made by the composition
// root before the application exists, and brought to life by the module's start-up step
// (which applies the stored sign-in once). Its commands answer "unavailable" until then.
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "src/commands/module.h"
#include "src/position/seams.h"
#include "src/vornpilot/cdn_assets.h"
#include "src/vornpilot/companion.h"
#include "src/vornpilot/live_map.h"
#include "src/vornpilot/module.h"

namespace vo::platform {
struct PlatformSession;
}  // namespace vo::platform

namespace vo::vornpilot {

struct CompanionClient {
  std::unique_ptr<platform::DataProtection> protection;
  std::unique_ptr<CredentialStore> store;
  std::filesystem::path local_data_dir;
  // Where the service's positions go on for the map room; set by the composition root.
  position::PresenceSender presence;
  // The run's character-panel store (the platform client's and the minimap's too); set by
  // the composition root.
  dino::DinoUpdates* updates = nullptr;
  std::unique_ptr<Companion> companion;  // made at start-up
  std::atomic<Companion*> live{nullptr};
  // The asset store's prefix: the service's base URL followed by "/cdn/skinviewer/".
  std::string asset_prefix = companion_api_base_url() + "/cdn/skinviewer/";
  // The live map and the asset store, each made by its command's first call after start-up.
  std::mutex made_mu;
  std::unique_ptr<LiveMap> live_map;
  std::unique_ptr<CdnAssets> assets;
};

std::shared_ptr<CompanionClient> open_companion_client(const platform::PlatformSession& os,
                                                       const std::filesystem::path& local_data_dir);

// The companion's configuration in the running program: the service addresses, the species
// catalogue behind the panel's figures, the position pipeline and the cookie-mode worker.
CompanionConfig running_companion_config(CompanionClient& client, app::Application& app);

// The module with its client, start-up step, token deep link and window events.
commands::Module running_module(std::shared_ptr<CompanionClient> client);
// Its maker: opening provides the companion client; making connects it to the presence sink.
commands::ModuleMaker maker();

}  // namespace vo::vornpilot
