// Global hotkeys and key states on a private X server, driven with xdotool.
#include <gtest/gtest.h>
// After gtest: the X headers define macros (None, Bool) that gtest's names would meet.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "core/hotkey_spec.h"
#include "src/platform/fake/fake_env.h"
#include "src/platform/linux/hotkeys_x11.h"
#include "tests/platform/test_helpers.h"

namespace vo::platform {
namespace {

using core::MOD_ALT;
using core::MOD_CONTROL;
using core::MOD_SHIFT;

// Blocks until xdotool has exited, so its key events are sent before the next check. ASSERT_EQ
// returns only from this helper: on failure the calling test is marked failed but runs on.
void xdotool(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }

// Order of use: SetUp opens the registrar, a test registers its hotkeys, listen() starts
// collecting, stop() ends the thread and hands over the identifiers in order of arrival.
class X11Hotkeys : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because x_display() may start the server and set DISPLAY, which xdotool
    // inherits. A skip here leaves reg null.
    if (!vo::test::x_display()) GTEST_SKIP() << "no X display";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    auto r = open_x11_hotkeys();
    ASSERT_TRUE(r) << r.error();
    reg = std::move(*r);
  }
  // Collects presses on a thread until woken.
  void listen() {
    waiter = std::thread([this] {
      // wake() makes wait_hotkey() return empty, which ends the loop and so the thread. The lock
      // is taken after the wait, never across it.
      while (auto id = reg->wait_hotkey()) {
        std::lock_guard lock(mu);
        presses.push_back(*id);
      }
    });
  }
  // Wakes before joining, since the thread would otherwise stay in wait_hotkey() and the join
  // would not return. The joinable() test lets this run twice, or without listen().
  std::vector<int32_t> stop() {
    reg->wake();
    if (waiter.joinable()) waiter.join();
    std::lock_guard lock(mu);
    return presses;
  }
  // Runs after a failed ASSERT too: destroying a std::thread that is still joinable would
  // terminate the whole test program.
  void TearDown() override {
    if (reg) stop();
  }
  std::unique_ptr<HotkeyRegistrar> reg;
  std::thread waiter;
  // Guards presses, which the waiter thread appends to.
  std::mutex mu;
  std::vector<int32_t> presses;
};

// X counts Caps Lock and Num Lock as modifiers and a key grab matches the exact modifier state, so
// each lock state needs a grab of its own. Each lock key is pressed twice, which restores its
// state on the server the tests share.
TEST_F(X11Hotkeys, PressesArriveWhateverLockIsOn) {
  ASSERT_TRUE(reg->register_hotkey(7, MOD_CONTROL | MOD_SHIFT, 'M'));
  listen();
  xdotool("key ctrl+shift+m");
  xdotool("key Caps_Lock key ctrl+shift+m key Caps_Lock");
  xdotool("key Num_Lock key ctrl+shift+m key Num_Lock");
  xdotool("key ctrl+m key shift+m key m");  // other modifier sets are not the hotkey
  // Presses travel from the server through the registrar to the waiter. The pause lets them arrive
  // before stop(), wrong extra ones included.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(stop(), (std::vector<int32_t>{7, 7, 7}));
}

// Holding the keys for 1.2 s gives the server's autorepeat time to send further presses, which
// must not be reported as new ones.
TEST_F(X11Hotkeys, AHeldKeyPressesOnce) {
  ASSERT_TRUE(reg->register_hotkey(3, MOD_CONTROL | MOD_SHIFT, 0x74));  // Ctrl+Shift+F5
  listen();
  xdotool("keydown ctrl+shift+F5 sleep 1.2 keyup ctrl+shift+F5");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(stop(), std::vector<int32_t>{3});
}

TEST_F(X11Hotkeys, AGrabOfAnotherClientFailsAndLeavesNothingHeld) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_TRUE(other);
  // Only the Caps Lock variant is taken: ours must fail and give back the plain one.
  KeyCode k = XKeysymToKeycode(other, XK_k);
  XGrabKey(other, k, ControlMask | Mod1Mask | LockMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  // Requests on two connections have no order between them. The round trip makes sure the server
  // has handled this grab before reg asks for its own.
  XSync(other, False);
  EXPECT_FALSE(reg->register_hotkey(1, MOD_CONTROL | MOD_ALT, 'K'));
  XUngrabKey(other, k, ControlMask | Mod1Mask | LockMask, DefaultRootWindow(other));
  XSync(other, False);
  // A client never conflicts with its own grabs, so reg could not notice one it had left behind. A
  // third connection can; the other client's grab is already released.
  auto probe = open_x11_hotkeys();
  ASSERT_TRUE(probe);
  EXPECT_TRUE((*probe)->register_hotkey(1, MOD_CONTROL | MOD_ALT, 'K')) << "a variant stayed grabbed";
  EXPECT_FALSE(reg->register_hotkey(2, MOD_CONTROL | MOD_ALT, 'K')) << "now held by the probe";
  XCloseDisplay(other);
}

// Another part of the process (the web engine does this on the main thread) swaps Xlib's
// process-wide error handler around requests of its own while the hotkey thread meets
// BadAccess grabs. Neither may take the other's errors, and the handler must never end up
// calling itself (which once spun the program's main thread for ever at start).
int g_swapper_errors = 0;
// Returning lets Xlib carry on after the error; its default handler would end the process.
int swapper_handler(Display*, XErrorEvent*) {
  ++g_swapper_errors;
  return 0;
}
int g_foreign_calls = 0;
int resident_handler(Display*, XErrorEvent*) {
  ++g_foreign_calls;
  return 0;
}

// The other client holds Ctrl+Alt+J, so each registration meets BadAccess while a second thread
// keeps swapping the handler. resident_handler is what stands installed between swaps, and it must
// count nothing.
TEST_F(X11Hotkeys, GrabErrorsNeverMeetTheProcessWideErrorHandler) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_TRUE(other);
  KeyCode k = XKeysymToKeycode(other, XK_j);
  XGrabKey(other, k, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  // A connection of its own keeps the errors of the swapper's requests apart from those of the
  // grabs.
  Display* swapper = XOpenDisplay(nullptr);
  ASSERT_TRUE(swapper);
  XErrorHandler before = XSetErrorHandler(resident_handler);

  // A hang is this test's failure: it must not stall the test program for ever.
  std::atomic<bool> finished{false};
  std::thread watchdog([&] {
    // Allows 300 steps of 100 ms, about 30 s, and ends early once finished is set.
    for (int i = 0; i < 300 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!finished) {
      std::fprintf(stderr, "X error handling hung\n");
      // Threads that hang cannot be joined, so the process ends at once, without destructors or
      // exit handlers.
      std::_Exit(1);
    }
  });
  std::atomic<bool> stop_swapping{false};
  int swaps = 0;
  std::thread main_like([&] {
    while (!stop_swapping) {
      XErrorHandler saved = XSetErrorHandler(swapper_handler);
      XGetGeometry(swapper, 0x1fffffff, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);  // BadWindow
      // Makes the server answer before the saved handler returns, so the BadWindow lands in
      // swapper_handler. One error per round is why the two counts must match at the end.
      XSync(swapper, False);
      XSetErrorHandler(saved);
      ++swaps;
    }
  });
  int refused = 0;
  for (int i = 0; i < 400; ++i) refused += reg->register_hotkey(1, MOD_CONTROL | MOD_ALT, 'J') ? 0 : 1;
  // The watchdog is released last, so it also covers a hang while joining main_like. After both
  // joins the plain counters can be read without a race.
  stop_swapping = true;
  main_like.join();
  finished = true;
  watchdog.join();

  EXPECT_EQ(refused, 400) << "a grab another client holds was reported as taken";
  EXPECT_EQ(g_swapper_errors, swaps) << "the swapper lost errors of its own requests";
  EXPECT_EQ(g_foreign_calls, 0) << "grab errors reached the process-wide handler";
  // XSetErrorHandler returns the handler it replaces, so this line both restores the first one and
  // checks which was installed.
  EXPECT_EQ(XSetErrorHandler(before), resident_handler) << "the process-wide handler was changed";
  XCloseDisplay(swapper);
  XCloseDisplay(other);
}

TEST_F(X11Hotkeys, OneCombinationHasOneIdentifier) {
  ASSERT_TRUE(reg->register_hotkey(1, MOD_CONTROL, 'Q'));
  EXPECT_FALSE(reg->register_hotkey(2, MOD_CONTROL, 'Q'));
  // Ctrl+W is free, so only the identifier can be the reason for the refusal.
  EXPECT_FALSE(reg->register_hotkey(1, MOD_CONTROL, 'W')) << "identifier in use";
  reg->unregister_hotkey(1);
  EXPECT_TRUE(reg->register_hotkey(2, MOD_CONTROL, 'Q'));
  EXPECT_FALSE(reg->register_hotkey(3, MOD_CONTROL, 0x05)) << "a mouse button is no key";
}

// A wake is not used up by one wait: if it were, the second call would block for ever.
TEST_F(X11Hotkeys, WakeEndsTheWaitAlsoBeforeItBegan) {
  reg->wake();
  EXPECT_FALSE(reg->wait_hotkey());
  EXPECT_FALSE(reg->wait_hotkey());
}

TEST(X11KeyState, KeysAndButtons) {
  if (!vo::test::x_display()) GTEST_SKIP() << "no X display";
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  auto ks = open_x11_key_state();
  ASSERT_TRUE(ks) << ks.error();
  EXPECT_FALSE((*ks)->is_down(0x77));
  xdotool("keydown F8 keydown ctrl");
  EXPECT_TRUE((*ks)->is_down(0x77));
  EXPECT_TRUE((*ks)->is_down(0x11));
  // 0x10 is Shift: holding Ctrl must not make another modifier read as down.
  EXPECT_FALSE((*ks)->is_down(0x10));
  xdotool("keyup F8 keyup ctrl mousedown 1");
  EXPECT_FALSE((*ks)->is_down(0x77));
  EXPECT_FALSE((*ks)->is_down(0x11));
  EXPECT_TRUE((*ks)->is_down(0x01));
  EXPECT_FALSE((*ks)->is_down(0x02));
  xdotool("mouseup 1");
  EXPECT_FALSE((*ks)->is_down(0x01));
}

// The core protocol's pointer state has bits for buttons 1 to 5 only, so 8 and 9 need XInput2.
// Each round holds one button and checks that its code alone reads as down.
TEST(X11KeyState, SideButtonsThroughXInput2) {
  if (!vo::test::x_display()) GTEST_SKIP() << "no X display";
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  auto ks = open_x11_key_state();
  ASSERT_TRUE(ks) << ks.error();
  // The test server has XInput2, so every mouse button can be read.
  for (uint32_t vk : {0x01u, 0x02u, 0x04u, 0x05u, 0x06u}) EXPECT_TRUE((*ks)->readable(vk)) << vk;
  struct Case {
    int button;
    uint32_t vk;
  };
  for (const Case& c : {Case{8, 0x05}, Case{9, 0x06}, Case{2, 0x04}, Case{3, 0x02}}) {
    EXPECT_FALSE((*ks)->is_down(c.vk)) << c.button;
    xdotool("mousedown " + std::to_string(c.button));
    EXPECT_TRUE((*ks)->is_down(c.vk)) << c.button;
    for (uint32_t other : {0x01u, 0x02u, 0x04u, 0x05u, 0x06u}) {
      if (other == c.vk) continue;
      EXPECT_FALSE((*ks)->is_down(other)) << c.button << " held, " << other << " asked";
    }
    xdotool("mouseup " + std::to_string(c.button));
    EXPECT_FALSE((*ks)->is_down(c.vk)) << c.button;
  }
}

// X numbers the middle button 2 and the right one 3, the reverse of the Windows order, and the
// side buttons 8 and 9. 0 means the code is no mouse button.
TEST(X11KeyState, MouseCodesAndTheXInput2Mask) {
  EXPECT_EQ(x_button_for_vk(0x01), 1);
  EXPECT_EQ(x_button_for_vk(0x02), 3);
  EXPECT_EQ(x_button_for_vk(0x04), 2);
  EXPECT_EQ(x_button_for_vk(0x05), 8);
  EXPECT_EQ(x_button_for_vk(0x06), 9);
  EXPECT_EQ(x_button_for_vk(0x77), 0);
  // Bit n of the mask is button n: byte 1 holds buttons 8 to 15.
  const unsigned char eight[] = {0x00, 0x01};
  // Byte 0 has bit 1 set, which is button 1; byte 1 has bit 1 set, which is 8 + 1 = button 9.
  const unsigned char nine_and_one[] = {0x02, 0x02};
  struct Case {
    const unsigned char* mask;
    int len;
    int button;
    bool down;
  };
  // The last three cases must answer false without reading the mask out of bounds: button 8 needs
  // byte 1 of a one-byte mask, the mask is null, and button 16 needs byte 2 of two.
  for (const Case& c : {Case{eight, 2, 8, true}, Case{eight, 2, 9, false}, Case{eight, 2, 0, false},
                        Case{nine_and_one, 2, 9, true}, Case{nine_and_one, 2, 1, true}, Case{nine_and_one, 2, 8, false},
                        Case{eight, 1, 8, false}, Case{nullptr, 4, 8, false}, Case{eight, 2, 16, false}})
    EXPECT_EQ(xi_mask_has_button(c.mask, c.len, c.button), c.down) << c.button << " in " << c.len << " bytes";
}

// Either Wayland variable is enough to refuse, even with DISPLAY set. An empty WAYLAND_DISPLAY
// counts as not set.
TEST(SessionHotkeys, WaylandAndNoDisplayRefuseEveryBinding) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> vars;
    bool available;
  };
  const std::vector<Case> cases{
      {{{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}}, false},
      {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, false},
      {{{"XDG_SESSION_TYPE", "x11"}}, false},
      {{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", ""}}, true},
  };
  for (const Case& c : cases) {
    FakeEnvironment env;
    for (const auto& [k, v] : c.vars) env.set(k, v);
    EXPECT_EQ(!global_keys_unavailable(env).has_value(), c.available) << c.vars.front().second;
  }
  FakeEnvironment wayland;
  wayland.set("XDG_SESSION_TYPE", "wayland");
  // Wayland still yields a registrar object, one that refuses bindings but keeps the wake and wait
  // contract, so a caller's loop can end as usual.
  auto reg = open_session_hotkeys(wayland);
  EXPECT_FALSE(reg->register_hotkey(1, MOD_CONTROL, 'M'));
  reg->wake();
  EXPECT_FALSE(reg->wait_hotkey());
}

TEST(SessionKeyState, WaylandOffersNoKeyState) {
  // XWayland would answer, but only for the keys of X windows: push-to-talk would never see
  // the game's keys, so the session says so instead.
  FakeEnvironment wayland;
  wayland.set("WAYLAND_DISPLAY", "wayland-0");
  // With DISPLAY set, a missing X display cannot be the reason for the refusal.
  wayland.set("DISPLAY", ":0");
  auto keys = open_session_key_state(wayland);
  ASSERT_FALSE(keys);
  EXPECT_NE(keys.error().find("Wayland"), std::string::npos);
}

TEST(KeysymForVk, WindowsCodesOnAUsLayout) {
  // Letters map to the lower-case keysym, as 'A' to XK_a. 0 is X's NoSymbol, expected for mouse
  // buttons and for codes without a key.
  const std::vector<std::pair<uint32_t, unsigned long>> cases{
      {'A', XK_a},        {'Z', XK_z},          {'0', XK_0},      {0x70, XK_F1},     {0x87, XK_F24},
      {0xBB, XK_equal},   {0xBD, XK_minus},     {0x0D, XK_Return}, {0x21, XK_Prior}, {0x2E, XK_Delete},
      {0x60, XK_KP_0},    {0x2C, XK_Print},     {0x01, 0},        {0x06, 0},         {0xFF, 0}};
  for (auto [vk, sym] : cases) EXPECT_EQ(keysym_for_vk(vk), sym) << std::hex << vk;
}

}  // namespace
}  // namespace vo::platform
