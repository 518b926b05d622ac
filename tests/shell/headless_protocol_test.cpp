/*
 * Drives the headless shell through its line protocol: a test queues JSON lines with
 * HeadlessRig::send, ends the input with finish, and then looks at the printed lines and at what
 * the host's callbacks recorded. App plays the host and hooks its callbacks into the rig's shell,
 * so it is built before start(). Answers are matched by the id given in the line, while messages
 * without an id are found by their text. Between them the tests cover commands, events, window
 * closing, the tray, the opener's limits and a window with an outside page.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <fmt/format.h>

#include "tests/shell/shell_support.h"

namespace {

using vo::json::Value;
using vo::test::HeadlessRig;

// A small stand-in for the program: the windows, a tray with "show" and "quit", a close of
// "main" that hides it, and host commands of which one answers late from another thread.
struct App {
  // Creates the windows and the tray and then registers callbacks that capture this, so the App
  // must stay in place while the shell runs.
  explicit App(HeadlessRig& r) : rig(r) {
    auto& s = *rig.shell;
    EXPECT_TRUE(s.create_window(vo::test::main_spec()));
    EXPECT_TRUE(s.create_window(vo::test::minimap_spec()));
    EXPECT_TRUE(s.create_tray({"main", "Vaelmor Corvan Overlay", "", {{"show", "Mostrar ventana"}, {"quit", "Salir"}}}));
    s.on_tray_event([this](const vo::shell::TrayEvent& e) {
      if (e.kind == vo::shell::TrayEventKind::MenuItem && e.item_id == "quit") {
        // Set before exit() so that a close request for "main" arriving during the shutdown is no
        // longer turned into a hide.
        quit_seen = true;
        rig.shell->exit(0);
      } else if (e.kind == vo::shell::TrayEventKind::MenuItem && e.item_id == "show") {
        (void)rig.shell->show("main");
      }
    });
    s.on_window_event([this](const vo::shell::WindowEvent& e) {
      if (e.kind == vo::shell::WindowEventKind::CloseRequested && e.label == "main" && !quit_seen) {
        (void)rig.shell->hide("main");
        // Returning true claims the close request: the window is only hidden, and the session test
        // checks that no "closed" line is printed for it.
        return true;
      }
      return false;
    });
    s.on_invoke([](vo::shell::Invoke inv) {
      if (inv.command == "slow") {
        // The thread is detached and takes its own copy of the call, so it can answer after this
        // callback has returned. It touches nothing of the App.
        std::thread([inv] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          inv.respond(true, R"("late")");
        }).detach();
      } else if (inv.command == "echo") {
        // The arguments are already JSON text, so they can go back unchanged as the answer's
        // value.
        inv.respond(true, inv.args_json);
      } else {
        inv.respond(false, "Command " + inv.command + " not found");
      }
    });
    s.on_page_event([this](const std::string& l, const std::string& e, const std::string&) { page_events.push_back(l + " " + e); });
    s.on_deep_link([this](const std::vector<std::string>& urls) { links = urls; });
    s.on_second_instance([this](const std::vector<std::string>& args, const std::string&) { second = args; });
  }
  HeadlessRig& rig;
  std::atomic<bool> quit_seen{false};
  std::vector<std::string> page_events, links, second;
};

// One session mixes good lines with refused and malformed ones, so it also shows that an error
// does not stop the lines after it. The slow call comes last, so that its answer is still
// outstanding when the input ends.
TEST(HeadlessProtocol, ScriptedSessionFromStartToQuit) {
  HeadlessRig rig;
  App app(rig);
  rig.start();
  rig.send(R"({"id":1,"window":"main","invoke":"plugin:event|listen","args":{"event":"position://update","handler":1}})");
  rig.send(R"({"id":2,"window":"minimap","invoke":"plugin:window|set_size","args":{"label":"minimap"}})");
  rig.send(R"({"id":3,"window":"main","invoke":"no_such_command","args":{}})");
  rig.send("this is not json");
  rig.send(R"({"id":4,"window":"main","invoke":"echo","args":{"a":[1,2]}})");
  rig.send(R"({"window":"minimap","emit":"minimap://ready","payload":null})");
  rig.send(R"({"window":"minimap","emit":"deep-link://new-url","payload":["x"]})");
  rig.send(R"({"id":5,"window":"nowhere","invoke":"echo"})");
  rig.send(R"({"close":"main"})");
  rig.send(R"({"tray":"show"})");
  rig.send(R"({"tray":"no-such-item"})");
  rig.send(R"({"launch":["--minimized","vaelmorcorvan-map://auth?code=abc"]})");
  rig.send(R"({"id":6,"window":"main","invoke":"slow"})");
  EXPECT_EQ(rig.finish(), 0);

  EXPECT_EQ(rig.answer(1, {})["ok"], true);
  Value refused = rig.answer(2, {});
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"], "plugin:window|set_size not allowed on window \"minimap\"");
  EXPECT_EQ(rig.answer(3, {})["error"], "Command no_such_command not found");
  EXPECT_EQ(rig.answer(4, {})["value"], Value::parse(R"({"a":[1,2]})"));
  EXPECT_EQ(rig.answer(5, {})["error"], "window not found: nowhere");
  EXPECT_EQ(rig.answer(6, {})["value"], "late");  // the end of input waited for it
  EXPECT_FALSE(rig.wait_for("malformed input line", {}).empty());
  EXPECT_FALSE(rig.wait_for("event deep-link://new-url is reserved for the shell", {}).empty());
  EXPECT_FALSE(rig.wait_for("no tray menu item: no-such-item", {}).empty());
  // The minimap emitted two events, but the reserved deep-link one was refused and never reached
  // the page event callback.
  EXPECT_EQ(app.page_events, std::vector<std::string>{"minimap minimap://ready"});
  // Of the two launch arguments only the address counts as a link, while the second-instance
  // callback gets both of them.
  EXPECT_EQ(app.links, std::vector<std::string>{"vaelmorcorvan-map://auth?code=abc"});
  EXPECT_EQ(app.second.size(), 2u);
  // No line of the script chose "quit", yet its tray handler ran: with a tray present, the end of
  // input goes through that menu item.
  EXPECT_TRUE(app.quit_seen);

  // The close was turned into a hide, and the tray brought the window back.
  auto lines = rig.snapshot();
  // Gives the index of the first line equal to s, or lines.size() when there is none. An index
  // below the size therefore means that the line was printed, and one equal to it, as for "closed"
  // below, that it never was.
  auto pos = [&](const std::string& s) { return std::find(lines.begin(), lines.end(), s) - lines.begin(); };
  auto hidden = pos(R"({"window":"main","visible":false})");
  auto shown = pos(R"({"window":"main","visible":true})");
  EXPECT_LT(hidden, static_cast<long>(lines.size()));
  EXPECT_LT(hidden, shown);
  EXPECT_EQ(pos(R"({"window":"main","closed":true})"), static_cast<long>(lines.size()));
}

TEST(HeadlessProtocol, HostEventsArePrintedAndDelivered) {
  HeadlessRig rig;
  App app(rig);
  rig.start();
  ASSERT_TRUE(rig.shell->emit("settings://changed", R"({"language":"en"})"));
  // A blank is not allowed in an event name, so emit reports failure.
  EXPECT_FALSE(rig.shell->emit("bad name", "null"));
  EXPECT_FALSE(rig.wait_for(R"({"event":"settings://changed","payload":{"language":"en"}})").empty());
  rig.finish();
}

TEST(HeadlessProtocol, APageEventOfAWholeTrailArrivesOnceAndIsPrintedBySize) {
  HeadlessRig rig;
  App app(rig);
  std::vector<std::string> payloads;
  rig.shell->on_page_event([&](const std::string&, const std::string&, const std::string& p) { payloads.push_back(p); });
  rig.start();
  std::string nodes;
  // Each round adds one point, with a comma before all but the first: [0.5,0.25],[1.5,2.25] and so
  // on up to i = 9999.
  for (int i = 0; i < 10000; ++i) nodes += (i ? "," : "") + fmt::format("[{}.5,{}.25]", i, 2 * i);
  const std::string trail = R"({"segmentsPx":[[)" + nodes + "]]}";
  rig.send(R"({"id":1,"window":"main","emit":"trail://changed","payload":)" + trail + "}");
  rig.send(R"({"id":2,"window":"main","emit":"position://update","payload":{"px":1.5}})");
  rig.finish();
  EXPECT_EQ(rig.answer(1, {})["ok"], true);
  EXPECT_EQ(rig.answer(2, {})["ok"], true);
  ASSERT_EQ(payloads.size(), 2u);
  // Compared as parsed values, since the payload's text may be laid out differently from what was
  // sent.
  EXPECT_EQ(Value::parse(payloads[0]), Value::parse(trail));
  // The big one is printed by its size; a small one whole.
  std::string big = rig.wait_for(R"("trail://changed")", {});
  // The expected size is that of the payload the callback received, not of the text sent. Doubled
  // braces are fmt's escape for single ones.
  EXPECT_EQ(Value::parse(big), Value::parse(fmt::format(R"({{"event":"trail://changed","payload_bytes":{},"from":"main"}})",
                                                         payloads[0].size())));
  EXPECT_FALSE(rig.wait_for(R"({"event":"position://update","payload":{"px":1.5},"from":"main"})", {}).empty());
}

// A plain https address and a mailto address are admitted. The file and ftp schemes are refused,
// and so is an https address that names the program to open it with.
TEST(HeadlessProtocol, OpenerAdmitsOnlyItsScopes) {
  HeadlessRig rig;
  App app(rig);
  rig.start();
  rig.send(R"({"id":1,"window":"main","invoke":"plugin:opener|open_url","args":{"url":"https://example.org/a?b=c"}})");
  rig.send(R"({"id":2,"window":"main","invoke":"plugin:opener|open_url","args":{"url":"file:///etc/passwd"}})");
  rig.send(R"({"id":3,"window":"main","invoke":"plugin:opener|open_url","args":{"url":"ftp://example.org/"}})");
  rig.send(R"({"id":4,"window":"main","invoke":"plugin:opener|open_url","args":{"url":"https://example.org/","with":"firefox"}})");
  rig.send(R"({"id":5,"window":"main","invoke":"plugin:opener|open_url","args":{"url":"mailto:a@b.c"}})");
  rig.finish();
  EXPECT_EQ(rig.answer(1, {})["ok"], true);
  EXPECT_EQ(rig.answer(2, {})["ok"], false);
  EXPECT_EQ(rig.answer(3, {})["ok"], false);
  EXPECT_EQ(rig.answer(4, {})["ok"], false);
  EXPECT_EQ(rig.answer(5, {})["ok"], true);
  // Counts the openings actually printed: two, for calls 1 and 5, so a refused call leaves no such
  // line.
  int opened = 0;
  for (auto& l : rig.snapshot()) opened += l.starts_with(R"({"open_url":)");
  EXPECT_EQ(opened, 2);
}

TEST(HeadlessProtocol, RemoteWindowGetsNoBridge) {
  HeadlessRig rig;
  App app(rig);
  ASSERT_TRUE(rig.shell->create_window(vo::test::login_spec()));
  std::vector<std::string> navigations;
  // Allows or denies by scheme and keeps each address it is asked about. The login window already
  // exists at this point.
  rig.shell->set_navigation_hook("vornpilot-login", [&](const std::string& url) {
    navigations.push_back(url);
    return url.starts_with("vorn-overlay:") ? vo::shell::Navigation::Deny : vo::shell::Navigation::Allow;
  });
  rig.start();
  rig.send(R"({"id":1,"window":"vornpilot-login","invoke":"echo","args":{}})");
  rig.send(R"({"id":2,"window":"vornpilot-login","invoke":"plugin:event|listen","args":{"event":"x","handler":1}})");
  rig.send(R"({"id":3,"window":"vornpilot-login","emit":"dino://login-ok"})");
  // navigate() returns true even though the hook denies the address: the result does not tell
  // whether the page changed. The denial shows in the printed "navigation_denied" line.
  EXPECT_TRUE(rig.shell->navigate("vornpilot-login", "vorn-overlay://done?token=t&sid=s"));
  rig.finish();
  // "echo" succeeds from "main" in the session test, so here it is the window that is refused and
  // not the command.
  for (int id = 1; id <= 3; ++id) EXPECT_EQ(rig.answer(id, {})["ok"], false) << id;
  EXPECT_TRUE(app.page_events.empty());
  EXPECT_EQ(navigations.size(), 1u);
  EXPECT_FALSE(rig.wait_for(R"("navigation_denied":true)", {}).empty());
  // The denied address carries a token in its query, which must not appear in any printed line.
  for (auto& l : rig.snapshot()) EXPECT_EQ(l.find("token=t"), std::string::npos) << l;
}

// No App is built, so there is no tray item to quit through, and the end of input alone must end
// the shell with code 0. The faulty wait_ms is reported by name and does not change that code.
TEST(HeadlessProtocol, EndOfInputQuitsWithoutATray) {
  HeadlessRig rig;
  rig.start();
  rig.send(R"({"wait_ms":10})");
  rig.send(R"({"wait_ms":"soon"})");
  EXPECT_EQ(rig.finish(), 0);
  EXPECT_FALSE(rig.wait_for("wait_ms", {}).empty());
}

}  // namespace
