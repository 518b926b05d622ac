#include "src/minimap/supervisor.h"

#include <algorithm>
#include <cmath>

namespace vo::minimap {

namespace {

// Rounded half away from zero, clamped to the 32-bit signed range.
int32_t round_clamp(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

uint64_t add_sat(uint64_t a, uint64_t b) { return a > kExpired - b ? kExpired : a + b; }
uint8_t inc_sat(uint8_t v) { return v == 255 ? v : static_cast<uint8_t>(v + 1); }

}  // namespace

uint64_t lookup_interval_ms(const SupervisorState& st, const MinimapConfig& cfg) {
  if (st.game_present || st.misses < 2) return cfg.game_rect_ms;
  // Absent: twice as long after every further miss, up to the longest wait.
  uint64_t ms = std::max<uint64_t>(cfg.game_rect_ms, kTickMs);
  for (unsigned k = 2; k < st.misses && ms < kAbsentLookupMaxMs; ++k) ms *= 2;
  return std::max(cfg.game_rect_ms, std::min(ms, kAbsentLookupMaxMs));
}

namespace {

}  // namespace

Placement compute_placement(const ScreenRect& r, const MinimapConfig& cfg, double scale) {
  const double s = std::isfinite(scale) && scale > 0 ? scale : 1.0;
  Placement p;
  const double side = cfg.expanded ? 0.78 * std::min(r.width / s, r.height / s) : cfg.size_px;
  p.width = side;
  p.height = side + cfg.panel_height + cfg.quests_height;
  p.width_px = round_clamp(side * s);
  p.height_px = round_clamp(p.height * s);
  const int64_t m = round_clamp(cfg.margin_px * s);
  const int64_t X = r.x, Y = r.y, W = r.width, H = r.height, w = p.width_px, h = p.height_px;
  int64_t x = 0, y = 0;
  if (cfg.expanded) {
    x = X + (W - w) / 2;
    y = Y + (H - h) / 2;
  } else {
    const bool right = cfg.corner == Corner::TopRight || cfg.corner == Corner::BottomRight;
    const bool bottom = cfg.corner == Corner::BottomLeft || cfg.corner == Corner::BottomRight;
    x = right ? X + W - w - m : X + m;
    y = bottom ? Y + H - h - m : Y + m;
  }
  p.x = clamp32(x);
  p.y = clamp32(y);
  return p;
}

std::vector<Op> supervisor_tick(SupervisorState& st, SupervisorEnv& env) {
  std::vector<Op> ops;
  const MinimapConfig cfg = env.config();
  if (!st.previous) st.previous = cfg;
  const MinimapConfig prev = *st.previous;

  // Nothing is looked for while the minimap could not show anyway (signed out, or switched
  // off): neither its window (a missing one is made anew once it could show) nor the game's,
  // which is looked up at once when it could again.
  const bool allowed = env.access_allowed();
  const bool could_show = allowed && cfg.visible;

  if (could_show && !env.minimap_exists()) {
    // The window is gone: make it anew at once, then every 20 ticks while it stays gone.
    if (st.since_missing_ms < 4750) {
      st.since_missing_ms += kTickMs;
      return ops;
    }
    ops.push_back(Op{.kind = OpKind::Recreate, .flag = cfg.click_through, .width = cfg.size_px,
                     .height = cfg.total_height()});
    st.since_missing_ms = 0;
    return ops;
  }

  if (!could_show) {
    st.since_lookup_ms = kExpired;
    st.game.reset();
    st.game_present = false;
    st.misses = 0;
  } else {
    // The game window, looked up every game_rect_ms, less often while it is absent; one miss
    // keeps the previous answer.
    st.since_lookup_ms = add_sat(st.since_lookup_ms, kTickMs);
    if (st.since_lookup_ms >= lookup_interval_ms(st, cfg)) {
      st.since_lookup_ms = 0;
      if (auto found = env.find_game_window()) {
        st.game = found;
        st.misses = 0;
        st.game_present = true;
      } else {
        st.misses = inc_sat(st.misses);
        if (st.misses >= 2) st.game_present = false;
      }
    }
  }

  // The game stays active for three ticks after it lost the foreground. Without the game the
  // windows are not asked about.
  const bool minimized = st.game_present && st.game && env.is_minimized(*st.game);
  const std::optional<WindowId> foreground = st.game_present ? env.foreground_window() : std::nullopt;
  const bool in_front = st.game_present && !minimized && st.game && foreground == st.game;
  st.ticks_not_in_front = in_front ? 0 : inc_sat(st.ticks_not_in_front);
  const bool game_active = st.game_present && !minimized && st.ticks_not_in_front < 4;

  const bool main_in_front = st.game_present && env.main_in_front(foreground);
  const bool show = st.game_present && allowed && cfg.visible && game_active && !main_in_front;

  if (show) {
    if (!st.shown) {
      ops.push_back(Op{.kind = OpKind::Show, .flag = game_active});
      st.placement_valid = false;
    } else if (env.minimap_registered() && !env.minimap_visible()) {
      ops.push_back(Op{.kind = OpKind::Reshow});
    }
  } else {
    if (env.expanded_now()) {
      ops.push_back(Op{.kind = OpKind::Collapse});
      st.placement_valid = false;
    }
    if (st.shown)
      ops.push_back(Op{.kind = OpKind::Hide, .user = cfg.visible, .game_active = game_active, .fullmap = main_in_front});
  }

  if (!st.click_through_applied || cfg.click_through != prev.click_through)
    ops.push_back(Op{.kind = OpKind::SetIgnoreCursor, .flag = cfg.click_through});

  if (cfg.expanded != prev.expanded) st.placement_valid = false;
  if (!cfg.expanded) {
    if (!st.size_applied || cfg.size_px != prev.size_px || cfg.total_height() != prev.total_height()) {
      ops.push_back(Op{.kind = OpKind::SetSize, .width = cfg.size_px, .height = cfg.total_height()});
      st.placement_valid = false;
    }
    st.size_applied = true;
  }
  if (cfg.corner != prev.corner || cfg.margin_px != prev.margin_px) st.placement_valid = false;
  st.since_topmost_ms = add_sat(st.since_topmost_ms, kTickMs);
  st.previous = cfg;

  if (show) {
    if (auto rect = st.game ? env.client_rect(*st.game) : std::nullopt) {
      if (!st.placement_valid || st.last_placed != rect) {
        Placement p = compute_placement(*rect, cfg, env.minimap_scale());
        ops.push_back(Op{.kind = OpKind::SetSize, .width = p.width, .height = p.height});
        ops.push_back(Op{.kind = OpKind::SetPosition, .x = p.x, .y = p.y});
        st.last_placed = rect;
        st.placement_valid = true;
      }
    }
    if (st.since_topmost_ms >= cfg.topmost_ms) {
      if (!env.minimap_topmost()) ops.push_back(Op{.kind = OpKind::AssertTopmost});
      st.since_topmost_ms = 0;
    }
    st.shown = true;
  } else {
    st.shown = false;
  }
  st.click_through_applied = true;
  st.since_missing_ms = kExpired;
  return ops;
}

void after_recreate(SupervisorState& st, bool created) {
  if (!created) return;
  st.shown = false;
  st.placement_valid = false;
}

}  // namespace vo::minimap
