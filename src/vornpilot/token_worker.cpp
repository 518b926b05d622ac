/*
 * Runs the token-mode worker: each poll asks the service for the character behind one token and
 * passes the result on. A good answer becomes a panel, has its quests translated, may feed the
 * position callback, and leaves as an update. The failure kinds differ in whether they count as
 * failed polls and in what is emitted. PollState carries the live-map flag and the poll outcomes
 * from one poll to the next.
 */
#include "src/vornpilot/token_worker.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "src/base/log.h"

namespace vo::vornpilot {
namespace {

using Kind = VornpilotApiError::Kind;

// A stat needs both halves; a current value without its maximum gives no stat at all.
std::optional<dino::DinoStat> stat_of(const std::optional<double>& current, const std::optional<double>& max) {
  if (!current || !max) return std::nullopt;
  return dino::dino_stat(*current, *max);
}

// Rounded half away from zero, saturating at the ends of the range, NaN as 0.
int64_t whole(double v) {
  // NaN fails both range tests below and would reach the cast, where its conversion is undefined.
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  // The limit is 2^63, one above the largest int64_t, so equality must saturate too.
  if (r >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

dino::DinoUpdate update_of(Companion& c, const PollState& state) {
  dino::DinoUpdate u;
  u.domain = c.config.api_base_url;
  u.fetched_at_ms = now_ms(c);
  u.live_map_available = state.live_map;
  return u;
}

}  // namespace

dino::DinoPanel panel_from_overlay_me(const OverlayMe& me, const CompanionConfig& config) {
  dino::DinoPanel p;
  p.dino_name = me.species;
  p.online = me.online;
  if (me.growth) {
    // Growth arrives as a fraction or as a percentage, told apart by size: 0.5 becomes 50, while
    // 62.5 stays and is shown as "63%".
    double pct = *me.growth > 1.5 ? *me.growth : *me.growth * 100;
    p.growth_pct = pct;
    p.growth = fmt::format("{}%", whole(pct));
  }
  p.health = stat_of(me.health, me.max_health);
  p.hunger = stat_of(me.hunger, me.max_hunger);
  p.thirst = stat_of(me.thirst, me.max_thirst);
  p.stamina = stat_of(me.stamina, me.max_stamina);
  if (me.nutrition) p.nutrition = dino::PanelNutrition{me.nutrition->carb, me.nutrition->protein, me.nutrition->lipid};
  if (me.prime)
    for (const OverlayQuest& q : me.prime->quests) p.prime_quests.push_back({q.name, std::nullopt, q.done});
  p.server = me.server;
  p.female = me.female;
  if (me.species && config.lookup_species) {
    // An unknown species leaves all three figures unset. Their order is fixed: weight, bite force,
    // sprint speed.
    if (auto figures = config.lookup_species(*me.species)) {
      p.weight_kg = (*figures)[0];
      p.bite_force = (*figures)[1];
      p.sprint_kmh = (*figures)[2];
    }
  }
  return p;
}

PollEnd token_poll(Companion& c, const std::string& token, const VornpilotSettings& settings, PollState& state,
                   const CompanionHttp& http) {
  // Checked before the request, so switching the mode off ends the worker without another call.
  if (!settings.enabled || !settings.token_mode()) return PollEnd::Stop;
  auto me = fetch_overlay_me(c.api(http), token);
  if (me) {
    dino::DinoPanel panel = panel_from_overlay_me(*me, c.config);
    if (!panel.prime_quests.empty()) translate_panel_quests(c, panel.prime_quests, http);
    bool has_position = me->position && me->position->x && me->position->y;
    // Must precede update_of, which copies state.live_map into the update.
    if (me->has_data) note_live_map(c, state, has_position);
    if (settings.use_map_position && has_position && me->online == true) {
      // The service's y is the world x, its x the world y.
      double x = *me->position->y, y = *me->position->x;
      VO_DEBUG(kTarget, "vornpilot overlay api: {:.0},{:.0} cm", x, y);
      if (c.config.apply_position) c.config.apply_position(x, y, 0);
    }
    dino::DinoUpdate u = update_of(c, state);
    u.player = std::move(panel);
    emit_companion_update(c, std::move(u));
    state.panel_emitted();
    return PollEnd::Continue;
  }
  switch (me.error().kind) {
    case Kind::Unauthorized:
      state.failed();
      notice_expired(c, state, c.config.api_base_url);
      break;
    case Kind::NotFound: {
      dino::DinoUpdate u = update_of(c, state);
      // Having no character is a valid answer: a default record makes the panel, and the poll
      // counts as emitted, not failed.
      u.player = panel_from_overlay_me(OverlayMe{}, c.config);
      emit_companion_update(c, std::move(u));
      state.panel_emitted();
      break;
    }
    case Kind::Message: {
      state.failed();
      dino::DinoUpdate u = update_of(c, state);
      u.error = me.error().text;
      emit_companion_update(c, std::move(u));
      break;
    }
  }
  return PollEnd::Continue;
}

void token_session_thread(Companion& c, std::string token, uint64_t my_generation) {
  // The lambda borrows the thread's own token copy, so a newly stored token needs a new thread.
  run_companion_worker(c, my_generation, [&c, &token](const VornpilotSettings& s, PollState& state, const CompanionHttp& http) {
    return token_poll(c, token, s, state, http);
  });
}

}  // namespace vo::vornpilot
