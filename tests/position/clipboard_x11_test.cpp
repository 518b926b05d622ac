// The clipboard source against the real X11 clipboard, on an X server of its own (other test
// programs may use the shared display's clipboard at the same time).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "src/platform/linux/clipboard_x11.h"
#include "src/position/clipboard_source.h"
#include "tests/support/x_server.h"

namespace vo::position {
namespace {

using namespace std::chrono_literals;

using test::on_path;
using test::PrivateXServer;

constexpr const char* kText = "Lat: 150000 Long: 250000 Alt: 3000";

struct X11Clipboard : ::testing::Test {
  void SetUp() override {
    if (!on_path("Xvfb") || !on_path("xclip")) GTEST_SKIP() << "Xvfb and xclip are needed";
    server = std::make_unique<PrivateXServer>();
    if (server->display().empty()) GTEST_SKIP() << "no private X server";
    if (const char* d = std::getenv("DISPLAY")) old_display = d;
    setenv("DISPLAY", server->display().c_str(), 1);
  }
  void TearDown() override {
    if (old_display) setenv("DISPLAY", old_display->c_str(), 1);
    else unsetenv("DISPLAY");
  }

  // xclip stays in the background as the selection's owner until the next copy.
  void copy(const std::string& text) {
    std::string cmd = "printf '%s' '" + text + "' | xclip -selection clipboard -i 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  // xclip takes the selection after it went to the background: wait until it answers.
  void wait_until_owned(const std::string& text) {
    if (!test::wait_until_clipboard_holds(text)) FAIL() << "the clipboard never held the copied text";
  }

  // Ticks until the poller sees a change (at most a few seconds of real time).
  ClipboardTurn next_change(ClipboardPoller& poller) {
    for (int i = 0; i < 300; ++i) {
      ClipboardTurn turn = poller.tick(core::NumberStyle::Auto);
      if (turn != ClipboardTurn::Unchanged) return turn;
      std::this_thread::sleep_for(10ms);
    }
    return ClipboardTurn::Unchanged;
  }

  std::unique_ptr<PrivateXServer> server;
  std::optional<std::string> old_display;
};

TEST_F(X11Clipboard, OnlyNewCopiesAreAppliedAndOnlyWhileAccessIsAllowed) {
  copy(kText);  // before the source starts
  wait_until_owned(kText);
  auto clipboard = platform::open_x11_clipboard();
  ASSERT_TRUE(clipboard) << clipboard.error();

  bool allowed = false;
  int applied = 0;
  double x = 0;
  ClipboardPoller poller(**clipboard, [&] { return allowed; }, [&](double ax, double, double) {
    ++applied;
    x = ax;
  });
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(poller.tick(core::NumberStyle::Auto), ClipboardTurn::Unchanged);
    std::this_thread::sleep_for(10ms);
  }

  copy(kText);
  EXPECT_EQ(next_change(poller), ClipboardTurn::Refused);
  EXPECT_EQ(applied, 0);

  allowed = true;
  copy(kText);
  EXPECT_EQ(next_change(poller), ClipboardTurn::Applied);
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(x, 150000);
}

}  // namespace
}  // namespace vo::position
