/*
 * Controls the companion's single background worker by a generation counter instead of joining
 * threads. vornpilot_apply raises the counter, reads the settings and the stored credential, and
 * starts a token or a cookie worker that carries the new number. run_companion_worker is a
 * worker's loop: fresh settings, one poll, a wait, with a generation check between the steps, so a
 * worker that has been replaced returns by itself. Stopping is just another raise of the counter,
 * and logout builds on it before it removes the credential.
 */
#include "src/vornpilot/session.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "src/app/event_names.h"
#include "src/app/settings_patch.h"
#include "src/base/log.h"
#include "src/dino/updates.h"
#include "src/vornpilot/token_worker.h"

namespace vo::vornpilot {
namespace {

// Emitting, forgetting and reading the last update all come through here, so they agree on one
// store.
dino::DinoUpdates& updates_of(Companion& c) {
  return c.config.updates ? *c.config.updates : c.own_updates;
}

}  // namespace

VornpilotSettings companion_settings_of(const app::SettingsView& view) {
  VornpilotSettings s;
  s.enabled = view.vornpilot_enabled();
  s.auth_mode = view.vornpilot_auth_mode();
  s.domain = view.vornpilot_domain();
  s.poll_interval_s = view.vornpilot_poll_interval_s();
  s.use_map_position = view.vornpilot_use_map_position();
  return s;
}

VornpilotSettings read_companion_settings(Companion& c) { return app::read_settings(c.app.state, companion_settings_of); }

double poll_wait_seconds(double poll_interval_s, uint32_t failures) {
  double base = std::max(poll_interval_s, 5.0);
  // With interval 10, three failures wait 80 s and five are cut from 320 to 300. Limiting the
  // exponent to 6 loses nothing, since the smallest base already gives 5 x 64 = 320, and it keeps
  // the shift small for a saturated count.
  return std::min(base * std::ldexp(1.0, static_cast<int>(std::min<uint32_t>(failures, 6))), 300.0);
}

uint64_t now_ms(Companion& c) {
  int64_t ms = c.clock.unix_millis();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

bool wait_while_current(Companion& c, uint64_t my_generation, double seconds) {
  // The wait is rounded up to whole half seconds: 7.2 takes 15 steps, 7.5 s.
  for (double w = seconds; w > 0; w -= 0.5) {
    if (c.worker_generation.load() != my_generation) return false;
    c.clock.sleep_for(std::chrono::milliseconds(500));
  }
  // The generation is not read again after the last sleep, so the caller checks it once more.
  return true;
}

void run_companion_worker(Companion& c, uint64_t my_generation, const Poll& poll) {
  std::optional<CompanionHttp> http;
  while (!http) {
    if (c.worker_generation.load() != my_generation) return;
    auto built = companion_http_client();
    if (built) {
      http = std::move(*built);
      break;
    }
    VO_WARN(kTarget, "vornpilot http client: {}", built.error());
    c.clock.sleep_for(std::chrono::seconds(5));
  }
  // Lives outside the loop so that failures and notices carry over from poll to poll; a new worker
  // starts with a clean state.
  PollState state;
  for (;;) {
    if (c.worker_generation.load() != my_generation) return;
    VornpilotSettings settings = read_companion_settings(c);
    if (poll(settings, state, *http) == PollEnd::Stop) return;
    if (!wait_while_current(c, my_generation, poll_wait_seconds(settings.poll_interval_s, state.failures))) return;
    if (c.worker_generation.load() != my_generation) return;
  }
}

void notice_expired(Companion& c, PollState& state, const std::string& payload) {
  // The flag is set whatever the emit returns, so a failed emit is not repeated until
  // panel_emitted clears it.
  if (!state.expired_notified) (void)c.app.shell.emit(std::string(events::kDinoAuthExpired), json::write(json::Value(payload)));
  state.expired_notified = true;
}

void note_live_map(Companion& c, PollState& state, bool available) {
  // An undecided state equals neither true nor false, so the first report always gets through.
  if (state.live_map == available) return;
  set_live_map_available(c, available);
  state.live_map = available;
}

void set_live_map_available(Companion& c, bool available) {
  auto [current, user_set] = app::read_settings(c.app.state, [](const app::SettingsView& s) {
    return std::pair{s.vornpilot_use_map_position(), s.vornpilot_map_pref_user_set()};
  });
  const char* reason = nullptr;
  if (available) {
    // A choice made by the user blocks only switching on; losing the live map switches the setting
    // off regardless.
    if (user_set || current) return;
    reason = "available";
  } else {
    if (!current) return;
    reason = "disabled";
  }
  VO_INFO(kTarget, "vornpilot live map {} -> use_map_position={}", reason, available);
  (void)app::patch_settings(c.app.state, c.app.shell, json::Value{{"vornpilot", {{"use_map_position", available}}}});
}

void translate_panel_quests(Companion& c, std::vector<dino::PanelQuest>& quests, const CompanionHttp& http) {
  bool english = app::read_settings(c.app.state, &app::SettingsView::english);
  if (english) return;
  std::vector<translate::QuestLine> lines;
  lines.reserve(quests.size());
  for (auto& q : quests) lines.push_back({q.text, q.text_vi});
  c.translator.translate_quests(lines, [&http](net::Request r) { return http.send(std::move(r)); });
}

void emit_companion_update(Companion& c, dino::DinoUpdate update) {
  dino::emit_dino_update(c.app.shell, std::move(update), updates_of(c));
}

void vornpilot_apply(Companion& c) {
  // Raised before any early return, so applying disabled settings or a missing credential still
  // retires the old worker. fetch_add gives the old value: from 4, this worker is 5.
  uint64_t my_generation = c.worker_generation.fetch_add(1) + 1;
  VornpilotSettings settings = read_companion_settings(c);
  if (!settings.enabled) return;
  if (settings.token_mode()) {
    auto token = c.store.load_vornpilot_token();
    if (!token) return;
    Companion* cp = &c;
    // The token is captured by value because the local ends with this call; the companion is
    // captured by pointer and must outlive the thread.
    if (!c.start_thread("vornpilot-worker", [cp, t = token->token, my_generation] { token_session_thread(*cp, t, my_generation); }))
      VO_WARN(kTarget, "unable to create the vornpilot worker thread");
    return;
  }
  if (settings.domain.empty()) return;
  auto cookie = c.store.get_saved_cookie(settings.domain);
  if (!cookie) return;
  if (c.config.start_cookie_worker) c.config.start_cookie_worker(c, settings.domain, *cookie, my_generation);
}

void stop_companion_worker(Companion& c) {
  c.worker_generation.fetch_add(1);
  dino::forget_last_dino_update(updates_of(c));
}

std::string vornpilot_state(Companion& c) {
  VornpilotSettings settings = read_companion_settings(c);
  bool token_present = c.store.load_vornpilot_token().has_value();
  // Tells only that a credential for the current mode is stored; no request is made to test it.
  bool logged_in = settings.token_mode() ? token_present
                                         : !settings.domain.empty() && c.store.get_saved_cookie(settings.domain).has_value();
  json::Ordered o = json::Ordered::object();
  o["loggedIn"] = logged_in;
  o["authMode"] = settings.auth_mode;
  o["tokenPresent"] = token_present;
  auto last = dino::last_dino_update(updates_of(c));
  o["lastUpdate"] = last ? dino::dino_update_json(*last) : json::Ordered(nullptr);
  return json::write(o);
}

std::expected<void, std::string> vornpilot_logout(Companion& c) {
  VornpilotSettings settings = read_companion_settings(c);
  stop_companion_worker(c);
  std::expected<void, std::string> removed;
  if (settings.token_mode()) removed = c.store.delete_vornpilot_token();
  else if (!settings.domain.empty()) removed = c.store.forget_cookie(settings.domain);
  // On failure the worker is already stopped but the setting stays enabled. With an empty domain
  // nothing is removed, and the default value counts as success.
  if (!removed) return removed;
  (void)app::patch_settings(c.app.state, c.app.shell, json::Value{{"vornpilot", {{"enabled", false}}}});
  return {};
}

}  // namespace vo::vornpilot
