/*
 * Assembles a PlatformSession whose openers return thin forwarding handles to the fakes. Each
 * handle shares ownership of its fake, so destroying the handle leaves the test's fake and its
 * scripted state intact. Hotkeys and data protection differ: registrars come from the fake
 * system's own factory, and protection is built anew on each open.
 */
#include "src/platform/fake/fake_session.h"

#include "src/platform/fake/fake_protection.h"

namespace vo::platform {

namespace {

// Forwarders: the code under test owns its handle, the test keeps the fake.
class SharedProcesses : public ProcessTable {
 public:
  explicit SharedProcesses(std::shared_ptr<ProcessTable> t) : t_(std::move(t)) {}
  std::optional<std::vector<ProcessInfo>> snapshot() override { return t_->snapshot(); }
  ProcessId own_pid() const override { return t_->own_pid(); }

 private:
  std::shared_ptr<ProcessTable> t_;
};

class SharedWindows : public WindowSystem {
 public:
  explicit SharedWindows(std::shared_ptr<WindowSystem> w) : w_(std::move(w)) {}
  std::vector<TopLevelWindow> top_level_windows() override { return w_->top_level_windows(); }
  std::optional<WindowId> foreground_window() override { return w_->foreground_window(); }
  bool is_visible(WindowId id) override { return w_->is_visible(id); }
  bool is_minimized(WindowId id) override { return w_->is_minimized(id); }
  std::optional<ScreenRect> client_rect(WindowId id) override { return w_->client_rect(id); }

 private:
  std::shared_ptr<WindowSystem> w_;
};

// wait_for_change is not forwarded, so the base version applies and returns at once.
class SharedClipboard : public Clipboard {
 public:
  explicit SharedClipboard(std::shared_ptr<Clipboard> c) : c_(std::move(c)) {}
  uint32_t sequence_number() override { return c_->sequence_number(); }
  ClipboardRead read_text() override { return c_->read_text(); }

 private:
  std::shared_ptr<Clipboard> c_;
};

class SharedKeys : public KeyState {
 public:
  explicit SharedKeys(std::shared_ptr<KeyState> k) : k_(std::move(k)) {}
  bool is_down(uint32_t vk) override { return k_->is_down(vk); }
  bool readable(uint32_t vk) override { return k_->readable(vk); }

 private:
  std::shared_ptr<KeyState> k_;
};

}  // namespace

PlatformSession FakePlatform::session() {
  PlatformSession s;
  // Plain pointers into this object, as env and desktop are direct members and not shared.
  s.env = &env;
  s.desktop = &desktop;
  // Captures the shared pointer by value, so the opener keeps using this table even if the member
  // is later reassigned.
  s.open_processes = [p = processes] { return std::make_unique<SharedProcesses>(p); };
  s.open_windows = [this, w = windows]() -> Opened<WindowSystem> {
    // Read when the opener runs, not when the session is made, so a test can flip the flag between
    // two opens.
    if (no_window_system) return std::unexpected(std::string("no display"));
    return std::make_unique<SharedWindows>(w);
  };
  s.open_clipboard = [this, c = clipboard]() -> Opened<Clipboard> {
    if (no_clipboard) return std::unexpected(std::string("no display"));
    return std::make_unique<SharedClipboard>(c);
  };
  // The factory keeps a pointer to the hotkeys member, which must stay alive while registrars
  // exist.
  s.open_hotkeys = hotkeys.factory();
  s.open_key_state = [k = keys]() -> Opened<KeyState> { return std::make_unique<SharedKeys>(k); };
  // Two opens share no key source, so each result works with a key of its own.
  s.open_data_protection = [] { return make_fake_protection(); };
  return s;
}

}  // namespace vo::platform
