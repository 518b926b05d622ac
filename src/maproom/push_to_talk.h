#pragma once
// The push-to-talk watcher: while a voice session is on, every 25 ms it asks whether the key
// of the setting `voice.ptt_key` is held (with the modifiers the setting names), and tells
// the pages "voice://ptt" true or false on every change. The key state is global, so the key
// works whatever window has the focus. The setting is read again every 40th tick (about once
// a second), so a new key takes effect without a restart.
//
// With no voice session nothing listens to the key: the watcher then waits for a session to
// start instead of asking the display server forty times a second for the whole run.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/clock.h"
#include "src/base/json.h"
#include "src/commands/module.h"
#include "src/maproom/room_state.h"
#include "src/platform/hotkeys.h"
#include "src/platform/session.h"

namespace vo::maproom {

inline constexpr std::chrono::milliseconds kPttTick{25};
inline constexpr uint64_t kPttReReadTicks = 40;

// `voice.ptt_key` when it is a text with a non-blank character (as stored, untrimmed), else "F8".
std::string ptt_key_from_settings(const json::Value& settings);

// Whether the key text's key and every modifier it names are down; extra modifiers held do not
// matter. A key text that does not parse is never down.
bool ptt_key_down(std::string_view spec, platform::KeyState& keys);

struct PttEnv {
  Clock* clock = nullptr;                 // sleeps between ticks
  std::function<std::string()> read_key;  // the key setting, as ptt_key_from_settings gives it
  platform::KeyState* keys = nullptr;
  std::function<void(bool pressed)> emit;  // "voice://ptt"; failures ignored
  // Whether a voice session is on, and a wait until one is. Empty: always on.
  std::function<bool()> voice_on;
  std::function<void()> wait_for_voice;
};

struct PttWatcher {
  std::string spec;
  bool pressed = false;
  uint64_t ticks = 0;
};

// Reads the key setting once.
PttWatcher start_ptt_watcher(const PttEnv& env);
// One poll: sleep a tick, read the setting again on every 40th, emit on a change. With no
// voice session: a key still reported down is reported up, the watcher waits for a session
// and reads the setting again once one starts.
void ptt_tick(PttWatcher& watcher, const PttEnv& env);

// The mouse buttons the watcher's key state can read, for the voice tab's key capture: none
// until the watcher has opened its key state, and none where keys cannot be read.
struct PttButtons {
  std::atomic<uint32_t> readable{0};  // bit i: the button named "Mouse{i + 1}"
};
void publish_ptt_buttons(PttButtons& buttons, platform::KeyState& keys);
// "Mouse1" to "Mouse5", those readable, in that order.
std::vector<std::string> ptt_button_names(const PttButtons& buttons);

// The module's watcher thread over the room's voice session: its own key-state connection
// from the session, whose readable buttons it publishes in `buttons`; where keys cannot be
// read (Wayland, no display) it says so once in the log and ends, and the on-screen button
// stays the way to talk.
commands::ModuleThread ptt_module_thread(const platform::PlatformSession& os, std::shared_ptr<Room> room,
                                         std::shared_ptr<PttButtons> buttons);

}  // namespace vo::maproom
