// The X11 facilities against a private X server (see test_helpers.h).
#include <gtest/gtest.h>
// After gtest: the X headers define macros (None, Bool) that gtest's names would meet.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "src/platform/linux/clipboard_x11.h"
#include "src/platform/linux/proc_table.h"
#include "src/platform/linux/spawn.h"
#include "src/platform/linux/x11_windows.h"
#include "tests/platform/test_helpers.h"
#include "tests/support/x_server.h"
#include "tests/support/temp_dir.h"

namespace vo::platform {
namespace {

namespace fs = std::filesystem;
constexpr const char* kGame = "VaelmorClient-Win64-Shipping.exe";

class X11 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vo::test::x_display()) GTEST_SKIP() << "no X display";
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_) GTEST_SKIP() << "cannot open the X display";
  }
  void TearDown() override {
    if (dpy_) XCloseDisplay(dpy_);
  }

  Window make_window(int x, int y, int w, int h, std::optional<long> pid, bool map = true) {
    Window win = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), x, y, w, h, 0, 0, 0);
    XSetWindowAttributes a;
    a.override_redirect = False;
    XChangeWindowAttributes(dpy_, win, CWOverrideRedirect, &a);
    if (pid) {
      Atom wm_pid = XInternAtom(dpy_, "_NET_WM_PID", False);
      unsigned long v = static_cast<unsigned long>(*pid);
      XChangeProperty(dpy_, win, wm_pid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&v), 1);
    }
    if (map) XMapWindow(dpy_, win);
    XSync(dpy_, False);
    return win;
  }

  Display* dpy_ = nullptr;
};

TEST_F(X11, FindsTheGameWindowOfARenamedSleeper) {
  vo::test::TempDir dir;
  const auto copy = dir / kGame;
  fs::copy_file("/bin/sleep", copy);
  fs::permissions(copy, fs::perms::owner_all);
  vo::test::Child game(copy.string(), {kGame, "30"});
  vo::test::Child other("/bin/sleep", {"sleep", "30"});
  ASSERT_GT(game.pid(), 0);

  Window small = make_window(0, 0, 320, 200, game.pid());
  Window large = make_window(40, 30, 1024, 768, game.pid());
  Window hidden = make_window(0, 0, 1200, 1000, game.pid(), false);
  Window owned = make_window(0, 0, 1250, 1000, game.pid());
  XSetTransientForHint(dpy_, owned, large);
  Window foreign = make_window(0, 0, 1280, 800, other.pid());
  XSync(dpy_, False);
  (void)small, (void)hidden, (void)foreign;

  auto windows = open_x11_window_system();
  ASSERT_TRUE(windows) << windows.error();
  ProcProcessTable table;
  std::optional<WindowId> found;
  for (int i = 0; i < 100 && found != static_cast<WindowId>(large); ++i) {
    found = find_exe_window(table, **windows, kGame);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(found, std::optional<WindowId>(large));
  EXPECT_TRUE((*windows)->is_visible(large));
  EXPECT_FALSE((*windows)->is_visible(hidden));
  EXPECT_FALSE((*windows)->is_minimized(large));
  EXPECT_EQ((*windows)->client_rect(large), (ScreenRect{40, 30, 1024, 768}));
  EXPECT_FALSE((*windows)->client_rect(0x7ffffff));  // a window that does not exist

  // Minimised (iconic): still shown in the Windows sense, and reported as minimised.
  Atom wm_state = XInternAtom(dpy_, "WM_STATE", False);
  unsigned long state[2] = {IconicState, None};
  XChangeProperty(dpy_, large, wm_state, wm_state, 32, PropModeReplace, reinterpret_cast<unsigned char*>(state), 2);
  XUnmapWindow(dpy_, large);
  XSync(dpy_, False);
  EXPECT_TRUE((*windows)->is_minimized(large));
  EXPECT_TRUE((*windows)->is_visible(large));
  EXPECT_EQ(find_exe_window(table, **windows, kGame), std::optional<WindowId>(large));
}

TEST_F(X11, ForegroundIsTheFocusedTopLevelWindow) {
  Window w = make_window(0, 0, 200, 200, std::nullopt);
  Window child = XCreateSimpleWindow(dpy_, w, 0, 0, 50, 50, 0, 0, 0);
  XMapWindow(dpy_, child);
  XSync(dpy_, False);
  auto windows = open_x11_window_system();
  ASSERT_TRUE(windows) << windows.error();
  XSetInputFocus(dpy_, child, RevertToParent, CurrentTime);
  XSync(dpy_, False);
  EXPECT_EQ((*windows)->foreground_window(), std::optional<WindowId>(w));

  // With a window manager, its _NET_ACTIVE_WINDOW answers.
  Atom active = XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False);
  Window other = make_window(300, 0, 100, 100, std::nullopt);
  XChangeProperty(dpy_, DefaultRootWindow(dpy_), active, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&other), 1);
  XSync(dpy_, False);
  EXPECT_EQ((*windows)->foreground_window(), std::optional<WindowId>(other));
  XDeleteProperty(dpy_, DefaultRootWindow(dpy_), active);
  XSync(dpy_, False);
}

// Puts `text` on the clipboard with xclip, which keeps serving it in the background.
void xclip_copy(const std::string& text) {
  auto pid = proc::spawn({"xclip", "-selection", "clipboard", "-i"}, text);
  ASSERT_TRUE(pid) << pid.error();
  proc::wait_exit(*pid);  // xclip forks its server and exits
  // The forked server takes the selection only after that: until it serves the text, an
  // owner change is still to come and would count as a new copy.
  test::wait_until_clipboard_holds(text);
}

// Waits until the sequence number moves past `since`.
uint32_t wait_change(Clipboard& c, uint32_t since) {
  uint32_t now = since;
  for (int i = 0; i < 200 && now == since; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    now = c.sequence_number();
  }
  return now;
}

TEST_F(X11, ClipboardSequenceAndText) {
  if (!proc::program_exists("xclip")) GTEST_SKIP() << "xclip is not installed";
  xclip_copy("before start");
  auto clip = open_x11_clipboard({.timeout = std::chrono::milliseconds(300)});
  ASSERT_TRUE(clip) << clip.error();
  const uint32_t s0 = (*clip)->sequence_number();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ((*clip)->sequence_number(), s0);  // what was there before is not new

  const std::string pos = "Lat: 123 456 Long: -98 765 Alt: 1 234 · ünï";
  xclip_copy(pos);
  const uint32_t s1 = wait_change(**clip, s0);
  EXPECT_NE(s1, s0);
  ClipboardRead r = (*clip)->read_text();
  ASSERT_EQ(r.kind, ClipboardRead::Kind::Text);
  EXPECT_EQ(r.text, pos);

  xclip_copy(pos);  // the same text copied again is a new change
  EXPECT_NE(wait_change(**clip, s1), s1);

  // A large text arrives whole through the incremental transfer.
  const std::string big(1 << 20, 'x');
  const uint32_t s2 = (*clip)->sequence_number();
  xclip_copy(big);
  wait_change(**clip, s2);
  r = (*clip)->read_text();
  ASSERT_EQ(r.kind, ClipboardRead::Kind::Text);
  EXPECT_EQ(r.text.size(), big.size());
}

TEST_F(X11, ClipboardWaitEndsOnlyWithAChange) {
  if (!proc::program_exists("xclip")) GTEST_SKIP() << "xclip is not installed";
  auto clip = open_x11_clipboard();
  ASSERT_TRUE(clip) << clip.error();
  const uint32_t s0 = (*clip)->sequence_number();
  std::atomic<bool> returned{false};
  std::thread waiter([&] {
    (*clip)->wait_for_change(s0);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(returned) << "the wait ended with no change";
  xclip_copy("Lat: 1 Long: 2 Alt: 3");
  for (int i = 0; i < 500 && !returned; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!returned) {
    waiter.detach();
    (void)clip->release();  // the waiter still holds it
    FAIL() << "the wait did not end with the change";
  }
  waiter.join();
  EXPECT_NE((*clip)->sequence_number(), s0);
  (*clip)->wait_for_change(s0);  // a change already seen ends the wait at once
}

TEST_F(X11, ClipboardOwnerThatDoesNotAnswerCouldNotBeOpened) {
  auto clip = open_x11_clipboard({.timeout = std::chrono::milliseconds(200)});
  ASSERT_TRUE(clip) << clip.error();
  const uint32_t s0 = (*clip)->sequence_number();

  // This connection takes the selection and never serves a request.
  Window owner = make_window(0, 0, 1, 1, std::nullopt, false);
  Atom clipboard = XInternAtom(dpy_, "CLIPBOARD", False);
  XSetSelectionOwner(dpy_, clipboard, owner, CurrentTime);
  XSync(dpy_, False);
  const uint32_t s1 = wait_change(**clip, s0);
  EXPECT_NE(s1, s0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ((*clip)->read_text().kind, ClipboardRead::Kind::CouldNotOpen);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));

  // The owner refuses the conversion: no text. The request left unanswered above is
  // dropped first.
  XEvent ev;
  XSync(dpy_, False);
  while (XPending(dpy_)) XNextEvent(dpy_, &ev);
  auto c2 = open_x11_clipboard({.timeout = std::chrono::milliseconds(2000)});
  ASSERT_TRUE(c2);
  std::thread refuse([&] {
    for (int i = 0; i < 400; ++i) {
      while (XPending(dpy_)) {
        XNextEvent(dpy_, &ev);
        if (ev.type == SelectionRequest) {
          XSelectionEvent reply{};
          reply.type = SelectionNotify;
          reply.requestor = ev.xselectionrequest.requestor;
          reply.selection = ev.xselectionrequest.selection;
          reply.target = ev.xselectionrequest.target;
          reply.property = None;
          reply.time = ev.xselectionrequest.time;
          XSendEvent(dpy_, reply.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
          XFlush(dpy_);
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  EXPECT_EQ((*c2)->read_text().kind, ClipboardRead::Kind::NoText);
  refuse.join();

  // The owner goes away: a change, and nothing on the clipboard.
  XDestroyWindow(dpy_, owner);
  XSync(dpy_, False);
  EXPECT_NE(wait_change(**clip, s1), s1);
  EXPECT_EQ((*clip)->read_text().kind, ClipboardRead::Kind::NoText);
}

}  // namespace
}  // namespace vo::platform
