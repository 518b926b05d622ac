#pragma once
// A whole platform session made of the scriptable fakes, for tests: what `session_platform()`
// gives the program, with every facility in memory. Each `open_*` hands out a handle to the
// one shared fake, so a test scripts the fake and the code under test sees it.
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "src/platform/fake/fake_clipboard.h"
#include "src/platform/fake/fake_desktop.h"
#include "src/platform/fake/fake_env.h"
#include "src/platform/fake/fake_hotkeys.h"
#include "src/platform/fake/fake_processes.h"
#include "src/platform/session.h"

namespace vo::platform {

class FakeKeyState : public KeyState {
 public:
  std::mutex mu;
  std::vector<uint32_t> held;
  std::vector<uint32_t> unreadable;  // codes the session cannot see (never down)
  int queries = 0;  // is_down calls so far
  bool is_down(uint32_t vk) override {
    std::lock_guard lock(mu);
    ++queries;
    return std::find(held.begin(), held.end(), vk) != held.end() && !unreadable_locked(vk);
  }
  bool readable(uint32_t vk) override {
    std::lock_guard lock(mu);
    return !unreadable_locked(vk);
  }

 private:
  bool unreadable_locked(uint32_t vk) const {
    return std::find(unreadable.begin(), unreadable.end(), vk) != unreadable.end();
  }
};

struct FakePlatform {
  FakeEnvironment env;
  FakeDesktop desktop;
  std::shared_ptr<FakeProcessTable> processes = std::make_shared<FakeProcessTable>();
  std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>();
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  std::shared_ptr<FakeKeyState> keys = std::make_shared<FakeKeyState>();
  FakeHotkeySystem hotkeys;
  bool no_window_system = false;  // as in a Wayland session or without a display
  bool no_clipboard = false;

  // The session over these fakes; the FakePlatform must outlive it.
  PlatformSession session();
};

}  // namespace vo::platform
