/*
 * Runs the periodic platform work. After each one-second sleep a tick takes an account, a live and
 * a storage step, paced by tick counts in RefreshCounters. The last account answer steers both the
 * next account interval and the live poll. Whatever a tick reaches comes through RefreshEnv, which
 * refresh_env_for fills from session and settings.
 */
#include "src/kestrova/refresh.h"

#include <algorithm>
#include <cmath>

#include "src/app/event_names.h"
#include "src/base/thread.h"
#include "src/kestrova/account.h"
#include "src/platform/processes.h"

namespace vo::kestrova {

void refresh_tick(RefreshCounters& c, const RefreshEnv& env) {
  if (!env.token_present || !env.token_present()) {
    // Without a token the count restarts at 0, not 59, so after a new sign-in the first request
    // comes on tick 5 with the game running, or tick 60 without.
    c = RefreshCounters{.account = 0, .last = std::nullopt, .live = 0, .fast_sum = 0, .storage = 0};
    return;
  }
  // The game is looked up at most once a tick, and only when its answer can change a decision.
  std::optional<bool> game;
  auto game_running = [&] {
    if (!game) game = env.game_running && env.game_running();
    return *game;
  };

  // Account step.
  int n = c.account + 1;
  // Here n is at most 4, below both intervals, so the game lookup can be skipped.
  if (!c.last && c.account <= 3) {
    c.account = n;
  } else {
    int interval;
    if (c.last && (c.account < 4 || c.last->on_kestrova_server)) interval = 60;
    else interval = game_running() ? 5 : 60;
    if (n < interval) {
      c.account = n;
    } else {
      // The token may have gone since the top of the tick; then nothing is asked, but the count
      // still restarts.
      if (env.token_present()) {
        AuthState state = env.fetch_account ? env.fetch_account() : signed_out_state();
        if (env.announce) env.announce(state);
        c.last = std::move(state);
      }
      c.account = 0;
    }
  }

  // Returning here freezes the live and storage counts, which go on from the same values once
  // enabled again.
  if (env.dino_enabled && !env.dino_enabled()) return;

  // Live step.
  int interval = env.live_poll_interval_secs ? env.live_poll_interval_secs() : 3;
  if (c.live + 1 < interval) {
    ++c.live;
  } else {
    if ((c.last && c.last->on_kestrova_server) || game_running()) {
      // With interval 3 the sum reaches 27 after nine fast polls; 27 + 3 exceeds 29, so the tenth
      // is full.
      if (c.fast_sum + interval <= 29) {
        c.fast_sum += interval;
        if (env.poll_live) env.poll_live(LivePoll::Fast);
      } else {
        if (env.poll_live) env.poll_live(LivePoll::Full);
        c.fast_sum = 0;
      }
    }
    c.live = 0;
  }

  // Storage step.
  if (c.storage <= 28) {
    ++c.storage;
  } else {
    if (env.refresh_storage) env.refresh_storage();
    c.storage = 0;
  }
}

void platform_refresh_loop(const RefreshEnv& env, Clock& clock, const std::function<bool()>& keep_going) {
  RefreshCounters counters;
  while (!keep_going || keep_going()) {
    // Read before the sleep and the tick, so that a token saved during either is already past this
    // count and the wait below does not miss it.
    const uint64_t rung = env.token_saved ? env.token_saved->count() : 0;
    clock.sleep_for(std::chrono::seconds(1));
    refresh_tick(counters, env);
    if (env.token_saved && !(env.token_present && env.token_present())) env.token_saved->wait_past(rung);
  }
}

bool start_platform_refresh_thread(RefreshEnv env, Clock& clock) {
  return spawn("platform-refresh", [env = std::move(env), &clock] { platform_refresh_loop(env, clock); });
}

RefreshSettings refresh_settings_of(const app::SettingsView& settings) {
  return {settings.kestrova_dino_enabled(), settings.kestrova_poll_interval_s()};
}

RefreshEnv refresh_env_for(Session& session, std::function<bool()> game_running, SettingsRead settings,
                           EventEmitter emit) {
  RefreshEnv env;
  // This and fetch_account hold the session by reference, so it must outlive the environment.
  env.token_present = [&session] { return load_platform_token(session.tokens).has_value(); };
  env.token_saved = &session.token_saved;
  env.game_running = std::move(game_running);
  auto read = [settings = std::move(settings)] { return settings ? settings() : RefreshSettings{}; };
  env.dino_enabled = [read] { return read().dino_enabled; };
  env.live_poll_interval_secs = [read] { return read().live_poll_interval_secs; };
  env.fetch_account = [&session] { return fetch_platform_me(session, true); };
  env.announce = [emit = std::move(emit)](const AuthState& state) {
    if (emit) emit(events::kAuthChanged, write_auth_state(state));
  };
  return env;
}

std::function<bool()> game_window_probe(platform::ProcessTable& processes, platform::WindowSystem& windows) {
  return [&processes, &windows] { return platform::find_exe_window(processes, windows, kGameExeName).has_value(); };
}

}  // namespace vo::kestrova
