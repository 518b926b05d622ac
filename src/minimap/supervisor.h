#pragma once
// The minimap supervisor's decisions, as one tick over an injected environment: every
// 250 ms it decides from the game window, the foreground window, the access rule and the
// settings whether the minimap is shown, where it sits and how large it is, and answers the
// window operations to apply. The tick itself touches no window and never sleeps.
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "src/minimap/minimap_config.h"
#include "src/platform/processes.h"

namespace vo::minimap {

using platform::ScreenRect;
using platform::WindowId;

inline constexpr uint64_t kTickMs = 250;
inline constexpr uint64_t kExpired = std::numeric_limits<uint64_t>::max();
// The longest wait between two lookups while the game is absent.
inline constexpr uint64_t kAbsentLookupMaxMs = 4000;

// The window's place over the game: its logical size (what the shell is given) and its
// physical size and position.
struct Placement {
  double width = 0, height = 0;  // logical pixels
  int32_t width_px = 0, height_px = 0;
  int32_t x = 0, y = 0;          // physical screen pixels
  bool operator==(const Placement&) const = default;
};

// Centred on the game with 78 % of its smaller logical side when expanded, else the
// configured square in its corner, `margin_px` from both edges. `scale` is the minimap
// window's scale factor (anything not positive and finite counts as 1).
Placement compute_placement(const ScreenRect& game_client, const MinimapConfig& cfg, double scale);

// What a tick asks of the world.
class SupervisorEnv {
 public:
  virtual ~SupervisorEnv() = default;
  virtual MinimapConfig config() = 0;
  virtual bool minimap_exists() = 0;
  virtual std::optional<WindowId> find_game_window() = 0;
  virtual bool is_minimized(WindowId game) = 0;
  virtual std::optional<WindowId> foreground_window() = 0;
  // Whether the main window is the foreground window `foreground`.
  virtual bool main_in_front(std::optional<WindowId> foreground) = 0;
  virtual bool access_allowed() = 0;
  virtual bool expanded_now() = 0;          // the expanded flag at this moment
  virtual bool minimap_registered() = 0;    // the minimap has a handle in the registry
  virtual bool minimap_visible() = 0;
  virtual bool minimap_topmost() = 0;       // false when it cannot be told
  virtual std::optional<ScreenRect> client_rect(WindowId game) = 0;
  virtual double minimap_scale() = 0;
};

enum class OpKind {
  Show,             // first show: restore the webview, show, assert top-most, state snapshot
  Reshow,           // shown but found invisible: restore the webview, show, assert top-most
  Hide,             // hide, then trim the webview later
  Collapse,         // clear the expanded flag, click-through for collapsed, announce it
  SetIgnoreCursor,
  SetSize,          // logical
  SetPosition,      // physical
  AssertTopmost,
  Recreate,         // make the window anew (it was gone)
};

struct Op {
  OpKind kind;
  bool flag = false;            // SetIgnoreCursor: ignore; Show: game active; Recreate: click-through
  double width = 0, height = 0; // SetSize, Recreate (logical)
  int32_t x = 0, y = 0;         // SetPosition
  // Hide: the reasons written to the log.
  bool user = false, game_active = false, fullmap = false;
  bool operator==(const Op&) const = default;
};

struct SupervisorState {
  std::optional<MinimapConfig> previous;   // the previous tick's config
  std::optional<WindowId> game;            // the remembered game window
  bool game_present = false;
  uint8_t misses = 0;                      // consecutive lookups without the game
  uint64_t since_lookup_ms = kExpired;
  uint8_t ticks_not_in_front = 0;
  uint64_t since_topmost_ms = 0;
  bool shown = false;
  bool placement_valid = false;
  std::optional<ScreenRect> last_placed;
  bool size_applied = false;
  bool click_through_applied = false;
  uint64_t since_missing_ms = kExpired;
};

// The wait before the next lookup of the game window: game_rect_ms while the game is there
// (or missed once), doubling with every further miss up to kAbsentLookupMaxMs.
uint64_t lookup_interval_ms(const SupervisorState& state, const MinimapConfig& cfg);

// One tick (the sleep before it is the caller's). The game window is looked for only while
// the minimap could show (access allowed and switched on). The first tick's config also becomes the
// previous one when none was read before.
std::vector<Op> supervisor_tick(SupervisorState& state, SupervisorEnv& env);
// The outcome of a Recreate operation.
void after_recreate(SupervisorState& state, bool created);

}  // namespace vo::minimap
