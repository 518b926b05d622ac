#pragma once
// Every OS facility of the running session behind its interface, from one call. The
// program asks `session_platform()` once (the Linux layer); tests build their own session
// from the fakes (src/platform/fake/fake_session.h). Nothing outside src/platform/ names a
// Linux type.
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "src/platform/clipboard.h"
#include "src/platform/desktop.h"
#include "src/platform/env.h"
#include "src/platform/hotkeys.h"
#include "src/platform/processes.h"
#include "src/platform/protect.h"

namespace vo::platform {

template <class T>
using Opened = std::expected<std::unique_ptr<T>, std::string>;

struct PlatformSession {
  const Environment* env = nullptr;
  Desktop* desktop = nullptr;
  // Each call opens a fresh connection (threads keep their own).
  std::function<std::unique_ptr<ProcessTable>()> open_processes;
  std::function<Opened<WindowSystem>()> open_windows;
  std::function<Opened<Clipboard>()> open_clipboard;
  // Never empty: where global keys cannot be grabbed it answers a registrar that refuses all.
  HotkeyRegistrarFactory open_hotkeys;
  std::function<Opened<KeyState>()> open_key_state;
  std::function<std::unique_ptr<DataProtection>()> open_data_protection;
};

// The platform of this process's session, built at the first call and kept for the run.
const PlatformSession& session_platform();

// The process environment (the session's `env`), for the code that only needs it.
const Environment& system_environment();

}  // namespace vo::platform
