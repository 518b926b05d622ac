#pragma once
// Processes and top-level windows: find the processes of an executable name, pick the main
// window of those processes, and the window queries the minimap and the hotkeys need
// (foreground, visible, minimised, client rectangle).
//
// None of these reports an error: an operating-system failure shrinks the answer (an
// empty set, none) instead.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vo::platform {

using ProcessId = int64_t;

struct ProcessInfo {
  ProcessId pid = 0;
  // The names under which the process may be known: the base names of its program file and
  // of its first argument. A Windows game runs under a compatibility layer, so names are
  // cut at both "/" and "\".
  std::vector<std::string> exe_names;
};

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // All processes of the system; none when the table cannot be read at all.
  virtual std::optional<std::vector<ProcessInfo>> snapshot() = 0;
  // One process by its id; none when it does not run or cannot be read. The default looks
  // it up in a snapshot; tables that can read one process alone do so.
  virtual std::optional<ProcessInfo> process(ProcessId pid);
  virtual ProcessId own_pid() const = 0;
};

// The part of a path after its last "/" or "\".
std::string_view exe_base_name(std::string_view path);
// Equal ignoring the letter case of A to Z only.
bool exe_names_equal(std::string_view a, std::string_view b);
std::unordered_set<ProcessId> find_pids_by_exe(ProcessTable& table, std::string_view exe_name);

// A native window handle (an X11 window id on Linux); 0 is never a window.
using WindowId = uint64_t;

struct ScreenRect {
  int32_t x = 0, y = 0;            // top-left corner in physical screen pixels
  int32_t width = 0, height = 0;
  bool operator==(const ScreenRect&) const = default;
};

struct TopLevelWindow {
  WindowId id = 0;
  std::optional<ProcessId> pid;    // the owning process, when the window names it
  bool visible = false;            // shown (a minimised window counts as shown)
  bool owned = false;              // a dialog or other window that belongs to another window
  std::optional<ScreenRect> rect;  // none when the rectangle cannot be had
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual std::vector<TopLevelWindow> top_level_windows() = 0;
  virtual std::optional<WindowId> foreground_window() = 0;
  virtual bool is_visible(WindowId id) = 0;
  virtual bool is_minimized(WindowId id) = 0;
  // The client area's rectangle in screen coordinates; none when it cannot be had.
  virtual std::optional<ScreenRect> client_rect(WindowId id) = 0;
};

// Among the windows of `pids`, the visible, unowned one with the greatest area (> 0); among
// equal areas the greatest id. None when there is no such window.
std::optional<WindowId> pick_main_window(const std::unordered_set<ProcessId>& pids,
                                         const std::vector<TopLevelWindow>& windows);
// The main window of the processes of `exe_name`; asks for no window when none runs.
std::optional<WindowId> find_exe_window(ProcessTable& table, WindowSystem& windows, std::string_view exe_name);
// The same answer found from the other end: the top-level windows first, then only the
// processes that own a window that could be the main one, each asked for once. Costs a
// window listing and a few process reads instead of a walk over every process.
std::optional<WindowId> find_exe_window_by_owner(ProcessTable& table, WindowSystem& windows,
                                                 std::string_view exe_name);

}  // namespace vo::platform
