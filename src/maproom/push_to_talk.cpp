/*
 * Turns the held state of one key into true and false events while a voice session is on. The
 * thread body built by ptt_module_thread opens a key state, publishes which mouse buttons it can
 * read, fills a PttEnv with callbacks and then calls ptt_tick without end. PttWatcher carries the
 * key text, the last reported state and the tick count from one poll to the next, so
 * start_ptt_watcher comes before the first tick. PttButtons passes its bits through one atomic
 * word, so ptt_button_names needs no lock.
 */
#include "src/maproom/push_to_talk.h"

#include "core/hotkey_spec.h"
#include "src/app/application.h"
#include "src/app/event_names.h"
#include "src/app/settings_defaults.h"
#include "src/app/settings_view.h"
#include "src/base/log.h"
#include "src/maproom/voice.h"

namespace vo::maproom {

namespace {

constexpr const char* kTarget = "vaelmor_overlay_lib::maproom";

constexpr uint32_t VK_SHIFT = 0x10;
constexpr uint32_t VK_CONTROL = 0x11;
constexpr uint32_t VK_MENU = 0x12;
constexpr uint32_t VK_LWIN = 0x5B;
constexpr uint32_t VK_RWIN = 0x5C;
// The virtual keys of "Mouse1" to "Mouse5": left, right, middle and the two side buttons.
constexpr uint32_t kMouseVks[] = {0x01, 0x02, 0x04, 0x05, 0x06};

}  // namespace

std::string ptt_key_from_settings(const json::Value& settings) { return app::SettingsView(settings).ptt_key(); }

bool ptt_key_down(std::string_view spec, platform::KeyState& keys) {
  std::optional<core::HotkeyCombo> combo = core::parse_hotkey_spec(spec);
  if (!combo) return false;
  // In this order, the first failing test deciding: at most six queries a poll.
  if (!keys.is_down(combo->vk)) return false;
  if ((combo->modifiers & core::MOD_CONTROL) && !keys.is_down(VK_CONTROL)) return false;
  if ((combo->modifiers & core::MOD_ALT) && !keys.is_down(VK_MENU)) return false;
  if ((combo->modifiers & core::MOD_SHIFT) && !keys.is_down(VK_SHIFT)) return false;
  // Windows has separate virtual keys for the left and right Windows key and none for both, so
  // either one held satisfies the modifier.
  if ((combo->modifiers & core::MOD_WIN) && !keys.is_down(VK_LWIN) && !keys.is_down(VK_RWIN)) return false;
  return true;
}

PttWatcher start_ptt_watcher(const PttEnv& env) {
  PttWatcher w;
  w.spec = env.read_key ? env.read_key() : std::string(app::defaults::kPttKey);
  return w;
}

void ptt_tick(PttWatcher& w, const PttEnv& env) {
  if (env.voice_on && !env.voice_on()) {
    if (w.pressed) {  // the pages must not go on transmitting when a session starts again
      w.pressed = false;
      if (env.emit) env.emit(false);
    }
    if (env.wait_for_voice) env.wait_for_voice();
    // Ticks do not advance during the wait, so the periodic read below could leave an old key in
    // use for up to 40 ticks of the new session.
    if (env.read_key) w.spec = env.read_key();
    return;
  }
  (env.clock != nullptr ? *env.clock : system_clock()).sleep_for(kPttTick);
  ++w.ticks;
  if (w.ticks % kPttReReadTicks == 0 && env.read_key) w.spec = env.read_key();
  // Without a key state the key counts as up, so a press already reported is still released.
  bool down = env.keys != nullptr && ptt_key_down(w.spec, *env.keys);
  if (down == w.pressed) return;
  w.pressed = down;
  if (env.emit) env.emit(down);
}

void publish_ptt_buttons(PttButtons& buttons, platform::KeyState& keys) {
  uint32_t bits = 0;
  // Bit i stands for the button at index i: if just the second and fourth can be read, bits is 2 +
  // 8 = 10, and ptt_button_names gives "Mouse2" and "Mouse4".
  for (size_t i = 0; i < std::size(kMouseVks); ++i)
    if (keys.readable(kMouseVks[i])) bits |= 1u << i;
  buttons.readable.store(bits);
}

std::vector<std::string> ptt_button_names(const PttButtons& buttons) {
  uint32_t bits = buttons.readable.load();
  std::vector<std::string> names;
  for (size_t i = 0; i < std::size(kMouseVks); ++i)
    if (bits & (1u << i)) names.push_back("Mouse" + std::to_string(i + 1));
  return names;
}

commands::ModuleThread ptt_module_thread(const platform::PlatformSession& os, std::shared_ptr<Room> room,
                                         std::shared_ptr<PttButtons> buttons) {
  return {"ptt", [open = os.open_key_state, room, buttons](app::Application& app) {
            auto keys = open ? open() : platform::Opened<platform::KeyState>(std::unexpected("no key state"));
            if (!keys) {
              VO_WARN(kTarget, "push-to-talk keys cannot be read ({}); the on-screen button still works", keys.error());
              return;
            }
            if (buttons) publish_ptt_buttons(*buttons, **keys);
            app::AppState& state = app.state;
            PttEnv env;
            env.clock = &state.clock;
            env.read_key = [&state] {
              // The lock only for the read: parsing and key queries run without it.
              return app::read_settings(state, &app::SettingsView::ptt_key);
            };
            env.keys = keys->get();
            env.emit = [&app](bool pressed) { (void)app.shell.emit(std::string(events::kVoicePtt), pressed ? "true" : "false"); };
            env.voice_on = [room] { return voice_active(*room); };
            env.wait_for_voice = [room] { wait_for_voice(*room); };
            PttWatcher w = start_ptt_watcher(env);
            // The callbacks hold references to `app` and its state, and env.keys points into the
            // local `keys`; the loop does not return, so these locals outlive each use.
            for (;;) ptt_tick(w, env);
          }};
}

}  // namespace vo::maproom
