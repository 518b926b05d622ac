/*
 * Wires the platform client into the program in two steps: opening builds the client and publishes
 * it with its rules, and making attaches the announcer and the live sinks and returns the module.
 * Threads, rules and the deep link share that one client through shared pointers, with its session
 * and its character cache inside. The refresh thread drives the live polls, whose records go
 * through the sinks to the position pipeline and the character-panel store. The sinks and the
 * announcer are set without a lock, so they must be in place before a thread starts.
 */
#include "src/kestrova/running.h"

#include <utility>

#include "src/app/data_dirs.h"
#include "src/app/deep_links.h"
#include "src/app/event_names.h"
#include "src/app/settings_view.h"
#include "src/dino/updates.h"
#include "src/kestrova/account.h"
#include "src/kestrova/auth_flow.h"
#include "src/kestrova/dino_cache.h"
#include "src/kestrova/platform_tabs.h"
#include "src/kestrova/refresh.h"
#include "src/kestrova/token_store.h"
#include "src/platform/session.h"

namespace vo::kestrova {

// The deep-link dispatcher tells a link nobody waits for from a failed one by this text.
static_assert(kNoSignInPending == app::kSignInNotPending);

std::shared_ptr<PlatformClient> open_platform_client(const platform::PlatformSession& os,
                                                     const std::filesystem::path& local_data_dir, Clock& clock) {
  auto client = std::make_shared<PlatformClient>();
  // Without an opener the protection stays null: the stored token then loads as none, and a save
  // fails with "no data protection".
  if (os.open_data_protection) client->protection = os.open_data_protection();
  // The store keeps a raw pointer to the protection, which the client owns. The client declares
  // the protection before the session, so it is destroyed after the session that points at it.
  TokenStore tokens{token_file_in(local_data_dir), client->protection.get()};
  client->session = std::make_unique<Session>(platform_http_from_env(), std::move(tokens), clock);
  return client;
}

void attach_live_sinks(PlatformClient& client, const position::PositionContext& ctx, dino::DinoUpdates& updates) {
  auto sinks = std::make_shared<LiveSinks>();
  sinks->base_url = client.session->http.base_url;
  // Pointers to the state and shell that `ctx` refers to, not to `ctx` itself: make_running passes
  // a temporary context that is gone before the first live record arrives. For the same reason the
  // position sink captures the context by copy.
  app::AppState* state = &ctx.state;
  // Read again on each call, so a change of the setting takes effect without attaching new sinks.
  sinks->use_map_position = [state] { return app::read_settings(*state, &app::SettingsView::kestrova_use_map_position); };
  sinks->apply_position = [ctx](double x, double y, double z) { position::apply_position(ctx, x, y, z); };
  shell::Shell* shell = &ctx.shell;
  dino::DinoUpdates* store = &updates;
  sinks->emit_update = [shell, store](dino::DinoUpdate update) { dino::emit_dino_update(*shell, std::move(update), *store); };
  Clock* clock = &client.session->clock;
  sinks->now_ms = [clock] { return unix_millis_of(*clock); };
  sinks->cache = &client.dino_cache;
  // Handed over only once filled; from here on the sinks are const and are read without a lock.
  client.live_sinks = std::move(sinks);
}

void attach_account_announcer(PlatformClient& client, shell::Shell& shell) {
  client.session->announce = [&shell](const AuthState& state) {
    (void)shell.emit(std::string(events::kAuthChanged), write_auth_state(state));  // a refused emission is ignored
  };
}

std::optional<LiveDinoPayload> poll_live(PlatformClient& client, const LiveFetch& fetch) {
  if (client.live_sinks) return refresh_live(*client.session, *client.live_sinks, fetch);
  LiveSinks cache_only;
  cache_only.cache = &client.dino_cache;
  return refresh_live(*client.session, cache_only, fetch);
}

namespace {

// The refresh thread's body: this thread's own connections to the process table and the
// window system (without a display the game is never found).
void refresh_thread(const std::shared_ptr<PlatformClient>& client, const platform::PlatformSession& os,
                    app::Application& app) {
  // The process table and the window system are locals of the thread's body, so they outlive the
  // loop at its end, whose probe works on references to them.
  std::unique_ptr<platform::ProcessTable> processes = os.open_processes ? os.open_processes() : nullptr;
  std::unique_ptr<platform::WindowSystem> windows;
  if (os.open_windows) {
    if (auto opened = os.open_windows()) windows = std::move(*opened);
  }
  // The answer stays "not running" unless both the process table and the window system opened.
  std::function<bool()> game_running = [] { return false; };
  if (processes && windows) game_running = game_window_probe(*processes, *windows);
  app::AppState& state = app.state;
  SettingsRead setting = [&state] { return app::read_settings(state, refresh_settings_of); };
  EventEmitter emit = [&app](std::string_view name, const std::string& payload) {
    (void)app.shell.emit(std::string(name), payload);  // a refused emission is ignored
  };
  RefreshEnv env = refresh_env_for(*client->session, std::move(game_running), std::move(setting), emit);
  // The returned record is dropped because the poll has already passed it to the sinks. A Fast
  // poll uses the fast fetch, any other kind the full one.
  env.poll_live = [client](LivePoll kind) {
    const PlatformHttp& http = client->session->http;
    (void)poll_live(*client, kind == LivePoll::Fast ? fetch_live_dino_fast(http) : fetch_live_dino_full(http));
  };
  env.refresh_storage = storage_refresh_step(*client->session, emit, client->dino_cache);
  // Runs on this thread; `env` and what its functions refer to stay alive until it returns.
  platform_refresh_loop(env, app.state.clock);
}

// The rules this client answers for the other modules, and its sign-in state.
commands::Clients rule_clients(const std::shared_ptr<PlatformClient>& client) {
  commands::Clients s;
  Session* session = client->session.get();
  // Each rule captures the shared client beside the raw session pointer, which keeps the session
  // alive for as long as a holder of the rule may ask.
  s.provide(std::make_shared<commands::AccessRuleClient>(
      commands::AccessRuleClient{[client, session] { return platform_access_allowed(*session); }}));
  s.provide(std::make_shared<commands::GameServerClient>(
      commands::GameServerClient{[client, session] { return platform_on_game_server(*session); }}));
  return s;
}

void open_running(commands::RunningParts& parts) {
  auto client = open_platform_client(parts.platform, app::local_data_dir(*parts.platform.env), parts.app.state.clock);
  // Must come before make_running, which takes the client from this registry.
  parts.clients.provide(client);
  parts.clients.merge(rule_clients(client));
  Session* session = client->session.get();
  // The bell is passed as a raw pointer into the session; the client captured by the question
  // beside it keeps that session alive.
  parts.clients.provide(std::make_shared<commands::SignInClient>(commands::SignInClient{
      [client, session] { return !load_platform_token(session->tokens); }, &session->token_saved}));
}

// The opened client, told where refusals and live records go, as the running module.
commands::Module make_running(commands::RunningParts& parts) {
  std::shared_ptr<PlatformClient> client = parts.clients.find_shared<PlatformClient>();
  app::Application& app = parts.app;
  attach_account_announcer(*client, app.shell);
  attach_live_sinks(*client, position::PositionContext{app.state, app.shell, position::presence_sender(parts.clients)},
                    parts.dino);
  return running_module(std::move(client), parts.platform);
}

}  // namespace

commands::ModuleMaker maker() {
  return {[] { return module(); }, open_running, make_running};
}

commands::Module running_module(std::shared_ptr<PlatformClient> client, const platform::PlatformSession& os) {
  // The pointer is copied, not moved, because the captures below still need `client`.
  commands::Module m = module(client);
  Session* session = client->session.get();
  m.deep_links.push_back({app::DeepLinkKind::SignIn,
                          [client, session](const std::string& link) -> std::expected<std::string, std::string> {
                            auto state = sign_in_from_link(*session, link);
                            if (!state) return std::unexpected(state.error());
                            return write_auth_state(*state);
                          }});
  m.clients.merge(rule_clients(client));
  // The thread keeps only this pointer, so the platform session must outlive it.
  const platform::PlatformSession* osp = &os;
  m.threads.push_back({"platform-refresh", [client, osp](app::Application& app) { refresh_thread(client, *osp, app); }});
  return m;
}

}  // namespace vo::kestrova
