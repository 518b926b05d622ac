/*
 * Turns one poll of the live character into a position, a panel update and a cached record.
 * refresh_live loads the token, runs the fetch it was given and passes a copy of the record to
 * apply_live_dino. That step fills gaps from the cached record before the panel is built, since
 * the panel needs maxima to show a stat, and stores the record last. The cache is the only state
 * carried from one poll to the next.
 */
#include "src/kestrova/live.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "src/base/log.h"
#include "src/dino/species.h"
#include "src/kestrova/token_store.h"
#include "src/net/url.h"

namespace vo::kestrova {
namespace {

constexpr const char* kTarget = "vaelmor_overlay_lib::auth::kestrova_platform";

// Folds only A to Z, so the result does not depend on the locale; other bytes must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// A stat of fraction f of maximum m: only for 0 <= f <= 1.0001 and a finite m above 0.
std::optional<dino::DinoStat> stat_of(const std::optional<double>& f, const std::optional<double>& m) {
  // The range test is written as a negated conjunction so that NaN fails it too. A fraction of
  // 0.75 with a maximum of 400 gives 300 of 400.
  if (!f || !m || !(*f >= 0 && *f <= 1.0001) || !std::isfinite(*m) || !(*m > 0)) return std::nullopt;
  return dino::dino_stat(*f * *m, *m);
}

// Either a shared class path or a shared species is enough; a record with neither matches nothing.
bool same_character(const LiveDinosaur& a, const LiveDinosaur& b) {
  bool same = (a.class_path && b.class_path && *a.class_path == *b.class_path) ||
              (a.species && b.species && *a.species == *b.species);
  // Growth can only veto a match, and only when both records have it: 0.50 against 0.52 is another
  // character, 0.50 against 0.505 the same one.
  if (same && a.growth && b.growth && std::fabs(*a.growth - *b.growth) > 0.01) same = false;
  return same;
}

// Only gaps are filled; a maximum in the fresh answer wins over the older one.
void inherit_maxima(LiveDinosaur& fresh, const LiveDinosaur& previous) {
  if (!fresh.max_health) fresh.max_health = previous.max_health;
  if (!fresh.max_stamina) fresh.max_stamina = previous.max_stamina;
  if (!fresh.max_hunger) fresh.max_hunger = previous.max_hunger;
  if (!fresh.max_thirst) fresh.max_thirst = previous.max_thirst;
}

// Absent data gives no quests, while data of an unexpected kind still gives all ten, none done.
// Only a boolean true under cond1 to cond10 counts as done; a 1 or "true" does not.
std::vector<dino::PanelQuest> prime_quests(const std::optional<json::Value>& prime_data) {
  std::vector<dino::PanelQuest> quests;
  if (!prime_data) return quests;
  for (int n = 1; n <= 10; ++n) {
    bool done = false;
    if (prime_data->is_object()) {
      auto it = prime_data->find(fmt::format("cond{}", n));
      done = it != prime_data->end() && it->is_boolean() && it->get<bool>();
    }
    quests.push_back({fmt::format("Prime condition {}", n), std::nullopt, done});
  }
  return quests;
}

std::string host_of(std::string_view base_url) {
  auto url = net::parse_url(base_url);
  return url ? url->host : std::string();
}

}  // namespace

std::expected<LiveDinoPayload, std::string> fetch_live_dino(const PlatformHttp& http, std::string_view token,
                                                            std::string_view path) {
  auto answer = platform_get(http, path, token);
  if (!answer) return std::unexpected(answer.error());
  if (!answer->ok()) return std::unexpected(fmt::format("live-dino HTTP {}: {}", status_text(answer->status), answer->body));
  auto live = parse_live_dino_payload(answer->body);
  if (!live) {
    VO_DEBUG(kTarget, "live-dino answer unreadable: {}", live.error());
    // The parser's detail goes to the debug log alone; callers get this fixed text.
    return std::unexpected(fmt::format("live-dino parse: {}", kDecodeError));
  }
  return std::move(*live);
}

// The returned function holds a reference to the client, which must outlive it; the same goes for
// the fast variant below.
LiveFetch fetch_live_dino_full(const PlatformHttp& http) {
  return [&http](const std::string& token) { return fetch_live_dino(http, token, kLiveDinoPath); };
}

LiveFetch fetch_live_dino_fast(const PlatformHttp& http) {
  return [&http](const std::string& token) { return fetch_live_dino(http, token, kLiveDinoFastPath); };
}

dino::DinoUpdate build_dino_panel_from_live(const LiveDinoPayload& live, std::string_view base_url, uint64_t now_ms) {
  dino::DinoUpdate u;
  u.domain = std::string(base_url);
  u.fetched_at_ms = now_ms;
  u.layout_changed = false;
  u.live_map_available = live.in_game && live.lat && live.long_;
  // An error from the platform wins; its message is used only when there is no live character, and
  // may itself be absent.
  if (live.error) u.error = live.error;
  else if (!live.has_live_dino) u.error = live.message;
  // Without a character the update still goes out, with no player in it.
  if (!live.dinosaur) return u;

  const LiveDinosaur& d = *live.dinosaur;
  dino::DinoPanel p;
  // The class path stands in for a missing species, and is then also what the species lookup below
  // receives.
  p.dino_name = d.species ? d.species : d.class_path;
  p.online = live.in_game;
  if (d.growth) {
    // Adding +0 turns a negative zero (a growth of -0.0 passes the clamp) into zero: "0%", not "-0%".
    double pct = std::round(std::clamp(*d.growth, 0.0, 1.0) * 100) + 0.0;
    // A growth of 0.756 gives 76, and 1.3 is clamped to 100.
    p.growth_pct = pct;
    p.growth = fmt::format("{:.0f}%", pct);
  }
  // The record holds each stat as a fraction; without a usable maximum it is left out of the
  // panel.
  p.health = stat_of(d.health, d.max_health);
  p.hunger = stat_of(d.hunger, d.max_hunger);
  p.thirst = stat_of(d.thirst, d.max_thirst);
  p.stamina = stat_of(d.stamina, d.max_stamina);
  p.prime_quests = prime_quests(d.prime_data);
  // Nutrition is shown only when all three values are present.
  if (d.nutrients && d.nutrients->carb_value && d.nutrients->protein_value && d.nutrients->lipid_value)
    p.nutrition = dino::PanelNutrition{*d.nutrients->carb_value, *d.nutrients->protein_value, *d.nutrients->lipid_value};
  p.server = host_of(base_url);
  if (d.gender) p.female = ascii_iequals(*d.gender, "female");
  if (p.dino_name) {
    if (auto species = dino::lookup_species(*p.dino_name)) {
      p.weight_kg = species->weight_kg;
      p.bite_force = species->bite_force;
      p.sprint_kmh = species->sprint_kmh;
    }
  }
  u.player = std::move(p);
  return u;
}

void apply_live_dino(const LiveSinks& sinks, LiveDinoPayload live) {
  if (live.dinosaur && sinks.cache) {
    // Runs under the live lock, which is released before any sink is called. The filled record is
    // cached in turn, so maxima survive a run of answers that lack them.
    sinks.cache->live.with([&](const std::optional<LiveDinoPayload>& previous) {
      if (previous && previous->dinosaur && same_character(*previous->dinosaur, *live.dinosaur))
        inherit_maxima(*live.dinosaur, *previous->dinosaur);
    });
  }

  // An unset setting callback counts as on.
  bool feed = live.in_game && (!sinks.use_map_position || sinks.use_map_position());
  if (feed && sinks.apply_position) {
    if (live.lat && live.long_) {
      sinks.apply_position(*live.lat, *live.long_, live.alt.value_or(0));
    } else if (live.dinosaur && live.dinosaur->location) {
      // The location's y is the pipeline's x and its x the pipeline's y.
      const LiveLocation& at = *live.dinosaur->location;
      // A location of x 100, y 250 and no z is handed on as 250, 100, 0.
      sinks.apply_position(at.y, at.x, at.z.value_or(0));
    }
  }

  dino::DinoUpdate update = build_dino_panel_from_live(live, sinks.base_url, sinks.now_ms ? sinks.now_ms() : unix_millis_now());
  if (sinks.emit_update) sinks.emit_update(std::move(update));
  // Last, because the record is moved away here and the steps above still read it.
  if (sinks.cache) replace_cached_live(std::move(live), *sinks.cache);
}

std::optional<LiveDinoPayload> refresh_live(Session& session, const LiveSinks& sinks, const LiveFetch& fetch) {
  std::optional<std::string> token = load_platform_token(session.tokens);
  if (!token) return std::nullopt;
  auto live = fetch(*token);
  if (!live) {
    VO_WARN(kTarget, "kestrova live-dino: {}", live.error());
    return std::nullopt;
  }
  // Applied as a copy, so the caller's record does not show the inherited maxima.
  apply_live_dino(sinks, *live);
  return std::move(*live);
}

}  // namespace vo::kestrova
