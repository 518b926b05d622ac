#pragma once
// Scripted processes and windows for tests: a game process with its windows, the
// foreground window, minimised and visible states. Not synchronised: set up before use, or
// guard changes made while another thread reads.
#include <map>

#include "src/platform/processes.h"

namespace vo::platform {

class FakeProcessTable : public ProcessTable {
 public:
  std::vector<ProcessInfo> processes;
  bool fail = false;  // the snapshot cannot be taken
  ProcessId self = 1;
  int snapshots = 0;  // how often the table was read

  void add(ProcessId pid, std::vector<std::string> names) { processes.push_back({pid, std::move(names)}); }
  std::optional<std::vector<ProcessInfo>> snapshot() override {
    ++snapshots;
    if (fail) return std::nullopt;
    return processes;
  }
  std::optional<ProcessInfo> process(ProcessId pid) override {
    ++lookups;
    if (fail) return std::nullopt;
    for (const auto& p : processes)
      if (p.pid == pid) return p;
    return std::nullopt;
  }
  int lookups = 0;  // how often one process was asked for
  ProcessId own_pid() const override { return self; }
};

class FakeWindowSystem : public WindowSystem {
 public:
  struct Window {
    TopLevelWindow top;
    bool minimized = false;
    std::optional<ScreenRect> client;  // none: the client rectangle cannot be had
  };
  std::map<WindowId, Window> windows;
  std::optional<WindowId> foreground;
  int enumerations = 0;  // how often the top-level windows were listed

  Window& add(WindowId id, ProcessId pid, ScreenRect rect, bool visible = true, bool owned = false) {
    Window w;
    w.top = TopLevelWindow{id, pid, visible, owned, rect};
    w.client = rect;
    return windows[id] = w;
  }

  std::vector<TopLevelWindow> top_level_windows() override {
    ++enumerations;
    std::vector<TopLevelWindow> out;
    for (const auto& [_, w] : windows) out.push_back(w.top);
    return out;
  }
  std::optional<WindowId> foreground_window() override { return foreground; }
  bool is_visible(WindowId id) override {
    auto it = windows.find(id);
    return it != windows.end() && it->second.top.visible;
  }
  bool is_minimized(WindowId id) override {
    auto it = windows.find(id);
    return it != windows.end() && it->second.minimized;
  }
  std::optional<ScreenRect> client_rect(WindowId id) override {
    auto it = windows.find(id);
    if (it == windows.end()) return std::nullopt;
    return it->second.client;
  }
};

}  // namespace vo::platform
