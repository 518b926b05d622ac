#pragma once
// Scripted global hotkeys for tests: one in-memory "keyboard" shared by every registrar it
// makes. A combination is held by at most one registrar (or by "another program"); a test
// presses combinations and the holder's waiting thread receives the identifier. Thread-safe.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "src/platform/hotkeys.h"

namespace vo::platform {

class FakeHotkeySystem {
 public:
  struct Attempt {
    int32_t id;
    uint32_t modifiers;
    uint32_t vk;
    bool ok;
  };

  // Registrars made by this factory share this system; the system must outlive them.
  HotkeyRegistrarFactory factory();

  // Another program holds the combination (until `release_elsewhere`).
  void hold_elsewhere(uint32_t modifiers, uint32_t vk);
  void release_elsewhere(uint32_t modifiers, uint32_t vk);
  // The next `n` registrations fail as if the combination were briefly taken.
  void fail_next(int n);
  // Delivers a press to the registrar that holds the combination; false when none does.
  bool press(uint32_t modifiers, uint32_t vk);
  // Whether some registrar of this system holds the combination.
  bool held(uint32_t modifiers, uint32_t vk);
  std::vector<Attempt> attempts();
  // Registrars alive now.
  int live_registrars();

 private:
  class Registrar;
  friend class Registrar;
  using Combo = std::pair<uint32_t, uint32_t>;  // modifiers without MOD_NOREPEAT, vk
  static Combo combo(uint32_t modifiers, uint32_t vk);

  std::mutex mu_;
  std::map<Combo, Registrar*> holders_;  // nullptr: another program
  std::vector<Attempt> attempts_;
  int fail_next_ = 0;
  int live_ = 0;
};

}  // namespace vo::platform
