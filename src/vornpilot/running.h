#pragma once
// The companion client of the running program: one per process, made by the composition
// root before the application exists, and brought to life by the module's start-up step
// (which applies the stored sign-in once). Its commands answer "unavailable" until then.
#include <atomic>
#include <filesystem>
#include <memory>

#include "src/commands/module.h"
#include "src/position/seams.h"
#include "src/vornpilot/companion.h"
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
  std::unique_ptr<Companion> companion;  // made at start-up
  std::atomic<Companion*> live{nullptr};
};

std::shared_ptr<CompanionClient> open_companion_client(const platform::PlatformSession& os,
                                                       const std::filesystem::path& local_data_dir);

// The companion's configuration in the running program: the service addresses, the species
// catalogue behind the panel's figures, the position pipeline and the cookie-mode worker.
CompanionConfig running_companion_config(CompanionClient& client, app::Application& app);

// The bodies of the built commands.
std::shared_ptr<CompanionService> companion_service(std::shared_ptr<CompanionClient> client);

// The module with its service, start-up step, token deep link and window events.
commands::Module running_module(std::shared_ptr<CompanionClient> client);

}  // namespace vo::vornpilot
