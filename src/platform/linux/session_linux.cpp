// The Linux session: X11 for clipboard, windows and keys, /proc for processes, the desktop
// programs for dialogs and the opener, the user key for data protection.
#include "src/platform/session.h"

#include "src/platform/linux/clipboard_x11.h"
#include "src/platform/linux/desktop_linux.h"
#include "src/platform/linux/env_linux.h"
#include "src/platform/linux/hotkeys_x11.h"
#include "src/platform/linux/key_store.h"
#include "src/platform/linux/proc_table.h"
#include "src/platform/linux/x11_windows.h"

namespace vo::platform {

const PlatformSession& session_platform() {
  static const PlatformSession session = [] {
    const Environment* env = &system_environment();
    static LinuxDesktop desktop(*env);
    PlatformSession s;
    s.env = env;
    s.desktop = &desktop;
    s.open_processes = [] { return std::make_unique<ProcProcessTable>(); };
    s.open_windows = [] { return open_x11_window_system(); };
    s.open_clipboard = [] { return open_x11_clipboard(); };
    s.open_hotkeys = [env] { return open_session_hotkeys(*env); };
    s.open_key_state = [env] { return open_session_key_state(*env); };
    s.open_data_protection = [env] { return make_user_data_protection(*env); };
    return s;
  }();
  return session;
}

}  // namespace vo::platform
