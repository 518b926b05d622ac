/*
 * Builds the companion client in stages and ties it to the application. Opening creates the client
 * with its credential store, making finds it again and fills in the presence sink and panel store,
 * and the module's start step creates the Companion and publishes it through `live`. Deep links
 * and window events load `live` on each call, so they cope with arriving before start-up. The
 * module's callbacks share ownership of the client and so keep it alive.
 */
#include "src/vornpilot/running.h"

#include <utility>

#include "src/app/data_dirs.h"
#include "src/dino/species.h"
#include "src/dino/updates.h"
#include "src/platform/session.h"
#include "src/position/pipeline.h"
#include "src/base/log.h"
#include "src/vornpilot/cookie_worker.h"
#include "src/vornpilot/login_window.h"
#include "src/vornpilot/session.h"
#include "src/vornpilot/token_sign_in.h"

namespace vo::vornpilot {

std::shared_ptr<CompanionClient> open_companion_client(const platform::PlatformSession& os,
                                                       const std::filesystem::path& local_data_dir) {
  auto client = std::make_shared<CompanionClient>();
  if (os.open_data_protection) client->protection = os.open_data_protection();
  // The store receives a bare pointer, so `protection` must be set first, and stays null where the
  // platform offers none. It is declared before `store` in the client and is therefore destroyed
  // after it.
  client->store = std::make_unique<CredentialStore>(local_data_dir, client->protection.get());
  client->local_data_dir = local_data_dir;
  return client;
}

namespace {

// Runs `body` on the started companion, or answers "unavailable" before start-up.
template <class R, class F>
R with_companion(const std::shared_ptr<CompanionClient>& client, F body) {
  // Loaded once, so the pointer tested is the pointer used.
  Companion* c = client->live.load();
  if (!c) return std::unexpected("unavailable");
  return body(*c);
}

void start_companion(const std::shared_ptr<CompanionClient>& client, app::Application& app) {
  // Reads the client's `updates` and `presence` through the configuration, so the making step must
  // have set them by now.
  client->companion = std::make_unique<Companion>(app, *client->store, app.state.clock, running_companion_config(*client, app));
  // Published only once fully built: another thread sees either null or a finished companion. The
  // stored sign-in is applied after this, so commands may already arrive meanwhile.
  client->live.store(client->companion.get());
  vornpilot_apply(*client->companion);
}

void open_running(commands::RunningParts& parts) {
  parts.clients.provide(open_companion_client(parts.platform, app::local_data_dir(*parts.platform.env)));
}

// The opened client, its positions going on to the presence sink of the modules made before.
commands::Module make_running(commands::RunningParts& parts) {
  // Relies on `open_running` having provided the client.
  std::shared_ptr<CompanionClient> client = parts.clients.find_shared<CompanionClient>();
  client->presence = position::presence_sender(parts.clients);
  client->updates = &parts.dino;
  return running_module(std::move(client));
}

}  // namespace

commands::ModuleMaker maker() {
  return {[] { return module(); }, open_running, make_running};
}

CompanionConfig running_companion_config(CompanionClient& client, app::Application& app) {
  CompanionConfig config;
  config.api_base_url = companion_api_base_url();
  config.translate_base_url = translate_base_url();
  config.local_data_dir = client.local_data_dir;
  config.updates = client.updates;
  config.lookup_species = [](std::string_view species) -> std::optional<SpeciesFigures> {
    auto row = dino::lookup_species(species);
    if (!row) return std::nullopt;
    // The order matters: `read_player_page` takes weight, bite force and sprint by index.
    return SpeciesFigures{row->weight_kg, row->bite_force, row->sprint_kmh};
  };
  // Held by shared pointer so that copies of the callback use one context, which lives as long as
  // any of them.
  auto ctx = std::make_shared<position::PositionContext>(position::PositionContext{app.state, app.shell, client.presence});
  config.apply_position = [ctx](double x, double y, double z) { position::apply_position(*ctx, x, y, z); };
  // The thread gets its own copies of the strings, as the references may end with this call, but
  // only a bare pointer to the companion, which must outlive it. A thread that cannot start is
  // logged and not reported to the caller.
  config.start_cookie_worker = [](Companion& c, const std::string& domain, const std::string& cookie, uint64_t generation) {
    Companion* cp = &c;
    if (!c.start_thread("vornpilot-cookie", [cp, domain, cookie, generation] { cookie_session_thread(*cp, domain, cookie, generation); }))
      VO_WARN(kTarget, "unable to create the vornpilot cookie worker thread");
  };
  return config;
}

commands::Module running_module(std::shared_ptr<CompanionClient> client) {
  commands::Module m = module(client);
  m.start = [client](app::Application& app) { start_companion(client, app); };
  // Before start-up the link fails with "unavailable" and is not kept here for later. Success
  // carries no text, hence the empty string.
  m.deep_links.push_back({app::DeepLinkKind::Token, [client](const std::string& link) -> std::expected<std::string, std::string> {
    auto done = with_companion<std::expected<void, std::string>>(client, [&](Companion& c) { return vornpilot_token_link(c, link); });
    if (!done) return std::unexpected(std::move(done).error());
    return std::string();
  }});
  m.window_events = [client](const shell::WindowEvent& e) {
    // Window events that arrive before start-up are dropped.
    if (Companion* c = client->live.load()) on_login_window_event(*c, e);
  };
  return m;
}

}  // namespace vo::vornpilot
