/*
 * Simulates global hotkeys with one table that maps each combination to its holder. Registering
 * claims an entry in that table and remembers the id in the registrar; a press looks up the holder
 * and queues that id for the thread blocked in wait_hotkey. The system's lock guards the table,
 * the attempts and each registrar's ids, while a registrar's own lock guards its queue and wake
 * flag. Where both are needed, the system's lock is taken first.
 */
#include "src/platform/fake/fake_hotkeys.h"

#include "core/hotkey_spec.h"

namespace vo::platform {

class FakeHotkeySystem::Registrar final : public HotkeyRegistrar {
 public:
  explicit Registrar(FakeHotkeySystem& sys) : sys_(sys) {
    std::lock_guard lock(sys_.mu_);
    ++sys_.live_;
  }
  ~Registrar() override {
    std::lock_guard lock(sys_.mu_);
    // Frees the combinations still held, so the table keeps no dangling pointer and another
    // registrar can claim them.
    for (auto it = sys_.holders_.begin(); it != sys_.holders_.end();)
      it = it->second == this ? sys_.holders_.erase(it) : std::next(it);
    --sys_.live_;
  }

  bool register_hotkey(int32_t id, uint32_t modifiers, uint32_t vk) override {
    std::lock_guard lock(sys_.mu_);
    Combo c = combo(modifiers, vk);
    bool ok = !ids_.count(id) && !sys_.holders_.count(c);
    // Only an attempt that would have succeeded uses up a scripted failure: after fail_next(1), a
    // try for a taken combination leaves the count at 1.
    if (ok && sys_.fail_next_ > 0) {
      --sys_.fail_next_;
      ok = false;
    }
    // Refused attempts are logged too, with the modifiers as passed in, before combo strips
    // MOD_NOREPEAT.
    sys_.attempts_.push_back({id, modifiers, vk, ok});
    if (ok) {
      sys_.holders_[c] = this;
      ids_[id] = c;
    }
    return ok;
  }
  void unregister_hotkey(int32_t id) override {
    std::lock_guard lock(sys_.mu_);
    auto it = ids_.find(id);
    if (it == ids_.end()) return;
    sys_.holders_.erase(it->second);
    ids_.erase(it);
  }
  std::optional<int32_t> wait_hotkey() override {
    std::unique_lock lock(mu_);
    // The condition also covers a press or wake that came before the wait began.
    cv_.wait(lock, [&] { return woken_ || !queue_.empty(); });
    // Waking wins over queued ids and is permanent: woken_ is not reset, so later waits return
    // none at once.
    if (woken_) return std::nullopt;
    int32_t id = queue_.front();
    queue_.pop_front();
    return id;
  }
  void wake() override {
    {
      std::lock_guard lock(mu_);
      woken_ = true;
    }
    cv_.notify_all();
  }

  // Called with the system's lock held.
  void deliver(const Combo& c) {
    for (const auto& [id, held] : ids_) {
      if (held != c) continue;
      {
        std::lock_guard lock(mu_);
        queue_.push_back(id);
      }
      cv_.notify_all();
      return;
    }
  }

 private:
  FakeHotkeySystem& sys_;
  std::map<int32_t, Combo> ids_;  // guarded by the system's lock
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<int32_t> queue_;
  bool woken_ = false;
};

FakeHotkeySystem::Combo FakeHotkeySystem::combo(uint32_t modifiers, uint32_t vk) {
  // Dropping the flag makes registrations with and without it compete for the same entry, and lets
  // a press match either.
  return {modifiers & ~core::MOD_NOREPEAT, vk};
}

HotkeyRegistrarFactory FakeHotkeySystem::factory() {
  return [this]() -> std::unique_ptr<HotkeyRegistrar> { return std::make_unique<Registrar>(*this); };
}

void FakeHotkeySystem::hold_elsewhere(uint32_t modifiers, uint32_t vk) {
  std::lock_guard lock(mu_);
  // emplace leaves an existing entry alone, so a combination that a registrar already holds stays
  // with it.
  holders_.emplace(combo(modifiers, vk), nullptr);
}

void FakeHotkeySystem::release_elsewhere(uint32_t modifiers, uint32_t vk) {
  std::lock_guard lock(mu_);
  auto it = holders_.find(combo(modifiers, vk));
  if (it != holders_.end() && it->second == nullptr) holders_.erase(it);
}

void FakeHotkeySystem::fail_next(int n) {
  std::lock_guard lock(mu_);
  fail_next_ = n;
}

bool FakeHotkeySystem::press(uint32_t modifiers, uint32_t vk) {
  std::lock_guard lock(mu_);
  auto it = holders_.find(combo(modifiers, vk));
  if (it == holders_.end() || !it->second) return false;
  it->second->deliver(it->first);
  return true;
}

bool FakeHotkeySystem::held(uint32_t modifiers, uint32_t vk) {
  std::lock_guard lock(mu_);
  auto it = holders_.find(combo(modifiers, vk));
  // A null holder stands for another program and counts as not held here.
  return it != holders_.end() && it->second;
}

std::vector<FakeHotkeySystem::Attempt> FakeHotkeySystem::attempts() {
  std::lock_guard lock(mu_);
  return attempts_;
}

int FakeHotkeySystem::live_registrars() {
  std::lock_guard lock(mu_);
  return live_;
}

}  // namespace vo::platform
