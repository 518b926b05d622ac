#pragma once
// The platform client of the running program: one Session for the process (the token file in
// the local data folder under the user's data protection, the platform address of the
// environment, the program's clock) and the module that the composition root connects: the
// sign-in and account commands, the sign-in deep link, the access rule, the game-server
// question of the minimap and the refresh thread.
#include <filesystem>
#include <functional>
#include <memory>

#include "src/base/clock.h"
#include "src/commands/module.h"
#include "src/dino/updates.h"
#include "src/kestrova/dino_cache.h"
#include "src/kestrova/live.h"
#include "src/kestrova/module.h"
#include "src/kestrova/session.h"
#include "src/position/pipeline.h"

namespace vo::platform {
struct PlatformSession;
class DataProtection;
}  // namespace vo::platform

namespace vo::kestrova {

// Owns what the session points at; lives for the rest of the process.
struct PlatformClient {
  std::unique_ptr<platform::DataProtection> protection;
  std::unique_ptr<Session> session;
  // The last live character and vault this client fetched: what `kestrova_dino_state` answers.
  DinoCache dino_cache;
  // Where applied live records go; set once by start-up before any thread or command runs.
  std::shared_ptr<const LiveSinks> live_sinks;
};

// The live character's road in the running program: the position pipeline of `ctx`, the
// settings and the character-panel store `updates` (which must outlive every thread). Call
// once, before the module's threads start.
void attach_live_sinks(PlatformClient& client, const position::PositionContext& ctx, dino::DinoUpdates& updates);
// Refusals met by any caller of the account request are announced to every window of `shell`.
// Call once, before the module's threads start.
void attach_account_announcer(PlatformClient& client, shell::Shell& shell);

std::shared_ptr<PlatformClient> open_platform_client(const platform::PlatformSession& os,
                                                     const std::filesystem::path& local_data_dir, Clock& clock);

// One live poll over the sinks start-up attached (none attached: the record is still fetched
// and cached in the client, nothing else).
std::optional<LiveDinoPayload> poll_live(PlatformClient& client, const LiveFetch& fetch);

// The module with its client, deep link, rules and refresh thread.
// Its maker: opening provides the platform client, its rules and its sign-in state; making
// tells the client where refusals and live records go (the presence sink of the modules made
// before, the run's character-panel store).
commands::ModuleMaker maker();
commands::Module running_module(std::shared_ptr<PlatformClient> client, const platform::PlatformSession& os);

}  // namespace vo::kestrova
