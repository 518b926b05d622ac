#include "src/vornpilot/login_window.h"

#include <gtest/gtest.h>

#include "tests/vornpilot/vornpilot_support.h"

namespace vo::vornpilot {
namespace {

using shell::WindowEventKind;

TEST(LoginWindow, TheWindowIsAnOutsidePageOfItsOwn) {
  shell::WindowSpec spec = login_window_spec("https://site.example/login", "VornPilot");
  EXPECT_EQ(spec.label, "vornpilot-login");
  EXPECT_TRUE(spec.external);  // no bridge, no asset protocol, no host commands
  EXPECT_EQ(spec.width, 520);
  EXPECT_EQ(spec.height, 760);
}

TEST(LoginWindow, ClosingByHandCancelsOnceThoughBothEventsArrive) {
  CompanionRig rig;
  ASSERT_TRUE(rig.shell().create_window(login_window_spec("https://site.example", "t")));
  rig.c().login_pending = true;
  on_login_window_event(rig.c(), {"vornpilot-login", WindowEventKind::CloseRequested});
  on_login_window_event(rig.c(), {"vornpilot-login", WindowEventKind::Destroyed});
  EXPECT_EQ(rig.payloads("dino://login-failed"), std::vector<std::string>{R"("cancelled")"});
  EXPECT_FALSE(rig.c().login_pending);
  // Another window's events are not the sign-in's.
  rig.c().login_pending = true;
  on_login_window_event(rig.c(), {"main", WindowEventKind::CloseRequested});
  on_login_window_event(rig.c(), {"vornpilot-login", WindowEventKind::Focused});
  EXPECT_TRUE(rig.c().login_pending);
}

TEST(LoginWindow, CancelClosesTheWindowAndEmitsNothing) {
  CompanionRig rig;
  vornpilot_cancel_login(rig.c());  // no window: only the flag
  ASSERT_TRUE(rig.shell().create_window(login_window_spec("https://site.example", "t")));
  rig.c().login_pending = true;
  vornpilot_cancel_login(rig.c());
  on_login_window_event(rig.c(), {"vornpilot-login", WindowEventKind::Destroyed});  // the close reports back
  EXPECT_FALSE(rig.shell().has_window("vornpilot-login"));
  EXPECT_FALSE(rig.c().login_pending);
  EXPECT_TRUE(rig.payloads("dino://login-failed").empty());
  EXPECT_FALSE(login_still_waiting(rig.c()));  // the watcher ends silently
  EXPECT_TRUE(rig.payloads("dino://login-failed").empty());
}

TEST(LoginWindow, WatcherRules) {
  CompanionRig rig;
  ASSERT_TRUE(rig.shell().create_window(login_window_spec("https://site.example", "t")));
  rig.c().login_pending = true;
  EXPECT_TRUE(login_still_waiting(rig.c()));
  // The window vanished without an event: the watcher reports the cancel.
  ASSERT_TRUE(rig.shell().close("vornpilot-login"));
  EXPECT_FALSE(login_still_waiting(rig.c()));
  EXPECT_EQ(rig.payloads("dino://login-failed"), std::vector<std::string>{R"("cancelled")"});

  ASSERT_TRUE(rig.shell().create_window(login_window_spec("https://site.example", "t")));
  rig.c().login_pending = true;
  give_up_login(rig.c());
  give_up_login(rig.c());  // only the flow that lowered the flag reports
  EXPECT_FALSE(rig.shell().has_window("vornpilot-login"));
  EXPECT_EQ(rig.payloads("dino://login-failed"), (std::vector<std::string>{R"("cancelled")", R"("timeout")"}));
}

}  // namespace
}  // namespace vo::vornpilot

namespace vo::vornpilot {
namespace {

// The address the login window opens comes from the environment: plain http only to a
// loopback host, so no page of another host is shown as the service's sign-in.
TEST(CompanionHosts, AnOverrideMustBeHttpsOrLoopback) {
  struct Case {
    const char* value;
    bool taken;
  };
  std::string built_in = [] {
    ::unsetenv("VAELMOR_VORNPILOT_URL");
    return companion_api_base_url();
  }();
  EXPECT_TRUE(built_in.starts_with("https://"));
  for (auto c : {Case{"https://staging.example", true}, Case{"http://127.0.0.1:8080", true},
                 Case{"http://localhost:9", true}, Case{"http://companion.example", false},
                 Case{"ftp://companion.example", false}, Case{"not a url", false}}) {
    ::setenv("VAELMOR_VORNPILOT_URL", c.value, 1);
    ::setenv("VAELMOR_TRANSLATE_URL", c.value, 1);
    EXPECT_EQ(companion_api_base_url(), c.taken ? std::string(c.value) : built_in) << c.value;
    EXPECT_EQ(translate_base_url() == c.value, c.taken) << c.value;
  }
  ::unsetenv("VAELMOR_VORNPILOT_URL");
  ::unsetenv("VAELMOR_TRANSLATE_URL");
}

}  // namespace
}  // namespace vo::vornpilot
