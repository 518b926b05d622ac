#pragma once
// The platform refresh thread: once a second it decides whether to ask the platform for the
// account state again (and announce it), whether to poll the live character, fast or full,
// and whether to refresh the storage vault.
//
// The account state is asked every 5 s while the game runs and the user is not yet seen on
// the game server, every 60 s otherwise; the live character is polled only while the user is
// on the game server or the game runs. Ticks are counted, not clock time: requests made in a
// tick delay the ticks after it.
//
// One tick is `refresh_tick` over an injected environment; the thread is a thin loop that
// sleeps a second and ticks.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/app/settings_defaults.h"
#include "src/app/settings_view.h"
#include "src/base/bell.h"
#include "src/base/clock.h"
#include "src/base/json.h"
#include "src/kestrova/records.h"
#include "src/kestrova/session.h"

namespace vo::platform {
class ProcessTable;
class WindowSystem;
}  // namespace vo::platform

namespace vo::kestrova {

inline constexpr std::string_view kGameExeName = "VaelmorClient-Win64-Shipping.exe";

enum class LivePoll { Fast, Full };

// What a tick reaches. Empty members stand for "nothing there": no token, no game, the
// default settings, and polls that do nothing (the live-character and vault clients plug in
// here when they exist).
struct RefreshEnv {
  std::function<bool()> token_present;
  std::function<bool()> game_running;             // the game's main window is found
  std::function<bool()> dino_enabled;             // `kestrova.dino_enabled`
  std::function<int()> live_poll_interval_secs;   // 3 to 60
  std::function<AuthState()> fetch_account;       // a forced account request
  std::function<void(const AuthState&)> announce; // emits "auth://changed"
  std::function<void(LivePoll)> poll_live;
  std::function<void()> refresh_storage;
  // Rung when a sign-in stores a token: with none stored the loop sleeps on it, since no
  // tick does anything then. None: it ticks on every second.
  Bell* token_saved = nullptr;
};

// The thread's own state between ticks.
struct RefreshCounters {
  int account = 59;  // ticks since the last account request; 59 makes the first tick ask
  std::optional<AuthState> last;  // the answer of this thread's last account request
  int live = 0;      // ticks since the live poll last fell due
  int fast_sum = 0;  // interval seconds added up since the last full live poll
  int storage = 0;   // ticks since the last storage refresh
};

void refresh_tick(RefreshCounters& counters, const RefreshEnv& env);

// Sleeps 1 s and ticks, for as long as `keep_going` says (forever when it is empty); with no
// token stored it then waits for `token_saved` to ring.
void platform_refresh_loop(const RefreshEnv& env, Clock& clock, const std::function<bool()>& keep_going = {});
// The loop on a thread of its own that lives for the whole process.
[[nodiscard]] bool start_platform_refresh_thread(RefreshEnv env, Clock& clock);

// What the tick reads of the settings (`kestrova.dino_enabled` and `kestrova.poll_interval_s`
// as the typed view reads them).
struct RefreshSettings {
  bool dino_enabled = app::defaults::kKestrovaDinoEnabled;
  int live_poll_interval_secs = static_cast<int>(app::defaults::kKestrovaPollIntervalS);
};
RefreshSettings refresh_settings_of(const app::SettingsView& settings);
// Reads them afresh at every call.
using SettingsRead = std::function<RefreshSettings()>;
// The event emitter of the window shell: name and JSON text; a refusal is ignored.
using EventEmitter = std::function<void(std::string_view name, const std::string& payload_json)>;

// The environment of the running program over the session: the token file, forced account
// requests announced through `emit`, the settings through `settings`, the game through
// `game_running`; the live and storage polls stay empty until their clients exist.
RefreshEnv refresh_env_for(Session& session, std::function<bool()> game_running, SettingsRead settings,
                           EventEmitter emit);

// True while the game's main window can be found.
std::function<bool()> game_window_probe(platform::ProcessTable& processes, platform::WindowSystem& windows);

}  // namespace vo::kestrova
