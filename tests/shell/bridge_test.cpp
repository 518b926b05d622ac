/*
 * Drives the core between pages and host with the calls a page would send, and reads what comes
 * back. A call is admitted or refused by the page's label, its own_page flag and the command; host
 * commands then go to the installed handler, and the answer returns through the page's send
 * function under the call's id. Events go the other way: emit reaches the pages that listen, with
 * a whole payload or just what was appended to the last one. The send functions here store the
 * texts in Sent, so many checks depend on the number and order of messages.
 */
#include "src/shell/bridge_core.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "src/shell/bridge_appends.h"
#include "tests/support/fake_shell.h"

namespace {

using vo::json::Value;
using vo::shell::BridgeCore;
using vo::shell::Page;

// Collects the raw texts that pages are sent. The mutex is needed because an answer can arrive
// from another thread while the test reads, as with the slow opener.
struct Sent {
  std::mutex mu;
  std::vector<std::string> texts;
  // Returns fresh copies, so a result taken earlier does not grow with later messages. Each text
  // must be valid JSON, as value() throws otherwise.
  std::vector<Value> parsed() {
    std::lock_guard lock(mu);
    std::vector<Value> out;
    for (auto& t : texts) out.push_back(vo::json::parse(t).value());
    return out;
  }
};

class BridgeTest : public ::testing::Test {
 protected:
  // The id, not the label, tells pages apart for events: two pages labelled main can each have
  // listeners and a last payload of their own.
  Page page(const std::string& label, bool own, uint64_t id = 1) {
    Page p;
    p.id = id;
    p.label = label;
    p.own_page = own;
    p.send = [this](std::string t) {
      std::lock_guard lock(sent.mu);
      sent.texts.push_back(std::move(t));
    };
    return p;
  }
  // Needs at least one message already sent, since back() on an empty vector is undefined.
  Value last() { return sent.parsed().back(); }
  vo::test::FakeShell fake;
  BridgeCore core{fake};
  Sent sent;
};

struct AdmissionCase {
  std::string label;
  bool own;
  std::string cmd;
  std::string args;
  bool admitted;
};

TEST_F(BridgeTest, ShellCommandsFollowTheWindowTable) {
  // Label, own flag and command decide together. The same log call passes from main's own page but
  // is refused for a remote page in that window and for Main, so labels are matched with their
  // case.
  const std::vector<AdmissionCase> cases = {
      {"main", true, "plugin:event|listen", R"({"event":"position://update","handler":7})", true},
      {"minimap", true, "plugin:event|listen", R"({"event":"position://update","handler":7})", true},
      {"minimap", true, "plugin:window|set_size", R"({"label":"minimap","value":{"width":1,"height":1}})", false},
      {"main", true, "plugin:window|close", "{}", false},
      {"main", true, "plugin:process|exit", "{}", false},
      {"main", true, "plugin:deep-link|get_current", "{}", false},
      {"vornpilot-login", true, "plugin:event|listen", R"({"event":"x","handler":1})", false},
      {"main", false, "plugin:log|log", R"({"level":5,"message":"m"})", false},  // a remote page in "main"
      {"Main", true, "plugin:log|log", R"({"level":5,"message":"m"})", false},
      {"main", true, "plugin:log|log", R"({"level":5,"message":"m"})", true},
  };
  int id = 0;
  for (const auto& c : cases) {
    core.call(page(c.label, c.own), ++id, c.cmd, c.args);
    Value a = last();
    EXPECT_EQ(a["id"], id);
    EXPECT_EQ(a["ok"].get<bool>(), c.admitted) << c.label << " " << c.cmd << ": " << a.dump();
    // A refused call is still answered under its id. The text is checked too, so that a failure of
    // another kind does not pass for a refusal.
    if (!c.admitted) {
      EXPECT_NE(a["error"].get<std::string>().find("not allowed"), std::string::npos) << a.dump();
    }
  }
  EXPECT_TRUE(fake.emitted().empty());
}

TEST_F(BridgeTest, ListenersReceiveEmitsUntilUnlistened) {
  Page main = page("main", true, 1), mini = page("minimap", true, 2);
  core.call(main, 1, "plugin:event|listen", R"({"event":"position://update","handler":11})");
  core.call(mini, 2, "plugin:event|listen", R"({"event":"settings://changed","handler":12})");
  ASSERT_TRUE(core.emit("position://update", R"({"x":1.0})"));
  // The two listen answers come first, then the event at index 2. The minimap page listens to
  // another event and gets nothing.
  auto msgs = sent.parsed();
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[2]["event"], "position://update");
  EXPECT_EQ(msgs[2]["payload"]["x"], 1.0);
  EXPECT_EQ(msgs[2]["handlers"], Value::array({11}));

  core.call(main, 3, "plugin:event|unlisten", R"({"event":"position://update","eventId":11})");
  ASSERT_TRUE(core.emit("position://update", "null"));
  EXPECT_EQ(sent.parsed().size(), 4u);  // only the unlisten answer

  // Dropping page 2 takes its listener with it; emit still succeeds when nobody listens.
  core.forget_page(2);
  ASSERT_TRUE(core.emit("settings://changed", "{}"));
  EXPECT_EQ(sent.parsed().size(), 4u);
}

TEST(AppendDelta, FindsWhatWasAppendedToTheArraysOfThePayloadAndNothingElse) {
  struct Case {
    std::string name, base, next;
    std::optional<std::string> appends;
  };
  // An equal payload gives an empty list, and a change that is no pure append gives nullopt. With
  // a new segment, [3,4] goes into s[0] first, then [[5,6]] is added to s as one item. Growth
  // within a value does not count: 2 becoming 23 continues the text but changes an element. Other
  // spacing is enough to prevent an append, so both payloads must be written out in the same way.
  const std::vector<Case> cases = {
      {"equal", R"({"a":[1,2]})", R"({"a":[1,2]})", "[]"},
      {"a node on the open segment, in both lists",
       R"({"segmentsCm":[[[1,2],[3,4]]],"segmentsPx":[[[0.1,0.2]]]})",
       R"({"segmentsCm":[[[1,2],[3,4],[5,6]]],"segmentsPx":[[[0.1,0.2],[0.5,0.6]]]})",
       R"([{"path":["segmentsCm",0],"items":[[5,6]]},{"path":["segmentsPx",0],"items":[[0.5,0.6]]}])"},
      {"nodes and a new segment", R"({"s":[[[1,2]]]})", R"({"s":[[[1,2],[3,4]],[[5,6]]]})",
       R"([{"path":["s",0],"items":[[3,4]]},{"path":["s"],"items":[[[5,6]]]}])"},
      {"into an empty array", R"({"s":[[],[]]})", R"({"s":[[],[7,{"k":"]"}]]})",
       R"([{"path":["s",1],"items":[7,{"k":"]"}]}])"},
      {"at the root", R"([1])", R"([1,"x,y",[2]])", R"([{"path":[],"items":["x,y",[2]]}])"},
      {"keys with escapes and a later member", R"({"a\"b":[1],"c":{"d":[]}})", R"({"a\"b":[1,2],"c":{"d":[3]}})",
       R"([{"path":["a\"b"],"items":[2]},{"path":["c","d"],"items":[3]}])"},
      {"after texts with escapes", R"(["a\n","b\\",["\""]])", R"(["a\n","b\\",["\"","c"]])",
       R"([{"path":[2],"items":["c"]}])"},
      {"a value changed", R"({"a":[1,2]})", R"({"a":[1,3]})", std::nullopt},
      {"a number that grew", R"({"a":[1,2]})", R"({"a":[1,23]})", std::nullopt},
      {"an element removed", R"({"a":[1,2]})", R"({"a":[1]})", std::nullopt},
      {"an element put in front", R"({"a":[2]})", R"({"a":[1,2]})", std::nullopt},
      {"a member added", R"({"a":[1]})", R"({"a":[1],"b":2})", std::nullopt},
      {"a bracket inside a text", R"(["a]"])", R"(["a,b]"])", std::nullopt},
      {"other spacing", R"([1])", R"([1 ,2])", std::nullopt},
      {"a text that grew", R"({"a":"x"})", R"({"a":"xy"})", std::nullopt},
      {"cut short", R"({"a":[1]})", R"({"a":[1,)", std::nullopt},
      {"not JSON", R"(]])", R"(],1])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(vo::shell::append_delta(c.base, c.next), c.appends) << c.name;
}

TEST_F(BridgeTest, ListenersThatTakeAppendsGetOnlyWhatWasAppendedToTheLastPayloadTheirPageGot) {
  const std::string event = "trail://changed";
  // Builds one segment in which node i is [i, 2i]: trail(2) holds [0,0] and [1,2]. A longer trail
  // thus extends a shorter one at its end.
  auto trail = [](int nodes) {
    std::string s = R"({"segmentsPx":[[)";
    for (int i = 0; i < nodes; ++i) s += (i ? ",[" : "[") + std::to_string(i) + "," + std::to_string(i * 2) + "]";
    return s + "]]}";
  };
  // Leaves out the answers to listen and unlisten, so the indexes below count event messages
  // alone, across both pages.
  auto events = [&] {
    std::vector<Value> out;
    for (auto& m : sent.parsed())
      if (m.contains("event")) out.push_back(m);
    return out;
  };
  Page main = page("main", true, 1);
  core.call(main, 1, "plugin:event|listen", R"({"event":"trail://changed","handler":11,"appends":true})");
  ASSERT_TRUE(core.emit(event, trail(40)));
  // Nodes 40 and 41 are new, so the page gets [40,80] and [41,82] for segment 0, with base naming
  // the message they extend.
  ASSERT_TRUE(core.emit(event, trail(42)));
  ASSERT_TRUE(core.emit(event, R"({"segmentsPx":[]})"));  // cleared: does not extend
  auto m = events();
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0]["payload"], vo::json::parse(trail(40)).value());
  EXPECT_FALSE(m[0].contains("base"));
  EXPECT_EQ(m[1]["base"], m[0]["seq"]);
  EXPECT_GT(m[1]["seq"].get<uint64_t>(), m[0]["seq"].get<uint64_t>());
  EXPECT_FALSE(m[1].contains("payload"));
  EXPECT_EQ(m[1]["appends"], vo::json::parse(R"([{"path":["segmentsPx",0],"items":[[40,80],[41,82]]}])").value());
  EXPECT_EQ(m[1]["handlers"], Value::array({11}));
  EXPECT_EQ(m[2]["payload"], vo::json::parse(R"({"segmentsPx":[]})").value());

  // A new page (a reload, a connection back) and a new listener start from a whole payload;
  // the page that holds the last one goes on with appends.
  ASSERT_TRUE(core.emit(event, trail(40)));
  Page reloaded = page("main", true, 2);
  core.call(reloaded, 2, "plugin:event|listen", R"({"event":"trail://changed","handler":11,"appends":true})");
  ASSERT_TRUE(core.emit(event, trail(41)));
  m = events();
  ASSERT_EQ(m.size(), 6u);
  // The payload before this one was the cleared trail. An append into its empty array could be
  // written down, but it would have to carry all the nodes, and the page gets the whole payload.
  EXPECT_TRUE(m[3].contains("payload"));
  // One emit has made two messages: m[4] extends what page 1 holds, and m[5] is whole for page 2.
  // They share one seq because they come from the same emit.
  EXPECT_EQ(m[4]["base"], m[3]["seq"]);
  EXPECT_EQ(m[5]["payload"], vo::json::parse(trail(41)).value());
  EXPECT_EQ(m[4]["seq"], m[5]["seq"]);

  // Listening again with the same handler: the page lost track and gets the last one whole.
  core.call(main, 3, "plugin:event|listen", R"({"event":"trail://changed","handler":11,"appends":true})");
  m = events();
  ASSERT_EQ(m.size(), 7u);
  EXPECT_EQ(m[6]["payload"], vo::json::parse(trail(41)).value());
  // Sending the same payload again takes a new number, which later appends can then name as their
  // base.
  EXPECT_GT(m[6]["seq"].get<uint64_t>(), m[5]["seq"].get<uint64_t>());
  ASSERT_TRUE(core.emit(event, trail(42)));
  m = events();
  ASSERT_EQ(m.size(), 9u);
  EXPECT_EQ(m[7]["base"], m[6]["seq"]);  // one handler still, and appends to the whole one
  EXPECT_EQ(m[7]["handlers"], Value::array({11}));
  // Page 2 did not get m[6], so its base is still m[5]: the last message is remembered per page.
  EXPECT_EQ(m[8]["base"], m[5]["seq"]);

  // A listener that does not take appends gets whole payloads, as before, and so does its page.
  core.call(main, 4, "plugin:event|listen", R"({"event":"trail://changed","handler":12})");
  ASSERT_TRUE(core.emit(event, trail(43)));
  m = events();
  // m[9] is for page 1 and m[10] for page 2. A page gets one message for all its handlers, so
  // handler 12 makes it whole for handler 11 too, and without a seq later appends have no base to
  // name.
  ASSERT_EQ(m.size(), 11u);
  EXPECT_EQ(m[9]["payload"], vo::json::parse(trail(43)).value());
  EXPECT_FALSE(m[9].contains("seq"));
  EXPECT_EQ(m[9]["handlers"], Value::array({11, 12}));
  // Once it goes, the next payload comes whole with its number before appends follow.
  core.call(main, 5, "plugin:event|unlisten", R"({"event":"trail://changed","eventId":12})");
  ASSERT_TRUE(core.emit(event, trail(44)));
  ASSERT_TRUE(core.emit(event, trail(45)));
  m = events();
  // Each of the last two emits reached both pages: m[11] and m[13] are page 1's, m[12] and m[14]
  // are page 2's.
  ASSERT_EQ(m.size(), 15u);
  EXPECT_TRUE(m[11].contains("payload") && m[11].contains("seq")) << m[11].dump();
  EXPECT_TRUE(m[13].contains("appends")) << m[13].dump();
}

TEST_F(BridgeTest, EmitRefusesBadNamesAndPayloads) {
  EXPECT_FALSE(core.emit("has blank", "null"));
  EXPECT_FALSE(core.emit("", "null"));
  EXPECT_FALSE(core.emit("ok://name", "{not json"));
  EXPECT_TRUE(core.emit("a-b/c:d_e9", "null"));
}

TEST_F(BridgeTest, PagesCannotRaiseTheShellsOwnEvents) {
  std::vector<std::string> raised;
  core.set_page_event_handler([&](const std::string& l, const std::string& e, const std::string& p) {
    raised.push_back(l + " " + e + " " + p);
  });
  Page mini = page("minimap", true);
  core.call(mini, 1, "plugin:event|emit", R"({"event":"deep-link://new-url","payload":["vaelmorcorvan-map://auth?code=x"]})");
  EXPECT_FALSE(last()["ok"].get<bool>());
  core.call(mini, 2, "plugin:event|emit", R"({"event":"bad name","payload":1})");
  EXPECT_FALSE(last()["ok"].get<bool>());
  core.call(mini, 3, "plugin:event|emit", R"({"event":"minimap://ready"})");
  EXPECT_TRUE(last()["ok"].get<bool>());
  // Only the third call arrives: the first names an event reserved for the shell, the second an
  // invalid name. The payload it left out is passed on as null.
  ASSERT_EQ(raised, std::vector<std::string>{"minimap minimap://ready null"});
}

TEST_F(BridgeTest, HostCommandsReachTheHandlerOnlyFromOwnPages) {
  std::vector<vo::shell::Invoke> calls;
  Page main = page("main", true);
  core.call(main, 1, "get_settings", "{}");
  // Without a handler the core words the error itself, in the same form the handler below uses for
  // an unknown command.
  EXPECT_EQ(last()["error"], "Command get_settings not found");  // no handler yet

  core.set_invoke_handler([&](vo::shell::Invoke inv) {
    calls.push_back(inv);
    if (inv.command == "get_settings") inv.respond(true, R"({"language":"es"})");
    else inv.respond(false, "Command " + inv.command + " not found");
  });
  core.call(main, 2, "get_settings", R"({"forceRefresh":true})");
  EXPECT_EQ(last()["value"]["language"], "es");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args_json, R"({"forceRefresh":true})");
  EXPECT_EQ(calls[0].window_label, "main");

  core.call(main, 3, "nope", "{}");
  EXPECT_EQ(last()["error"], "Command nope not found");
  core.call(main, 4, "get_settings", "{}");
  EXPECT_TRUE(last()["ok"].get<bool>());

  core.call(page("main", false), 5, "get_settings", "{}");  // remote page in main
  EXPECT_FALSE(last()["ok"].get<bool>());
  core.call(page("vornpilot-login", true), 6, "get_settings", "{}");
  EXPECT_FALSE(last()["ok"].get<bool>());
  // Calls 2, 3 and 4 reached the handler; call 1 came before it was set, and 5 and 6 were refused
  // by the core. Nothing is pending although the vector still holds copies of the Invoke objects:
  // the answer settles a call, not the end of the object.
  EXPECT_EQ(calls.size(), 3u);
  EXPECT_EQ(core.pending(), 0u);
}

TEST_F(BridgeTest, AnswersAreParsedAgainOnlyWhereEventPayloadsAre) {
  // A debug build catches a host fault that wrote a broken answer; a release build sends the
  // host's text as it stands, as it does with event payloads, so a cached answer of megabytes
  // costs no second parse.
  core.set_invoke_handler([](vo::shell::Invoke inv) { inv.respond(true, "{oops"); });
  core.call(page("main", true), 1, "broken", "{}");
  std::string checked = R"({"id":1,"ok":false,"error":"the command's result is not valid JSON"})";
  std::string passed = R"({"id":1,"ok":true,"value":{oops})";
  // The raw text is read because parsed() would throw on the answer that is passed through. The
  // lock lasts to the end of the test, so parsed() and last() must not be called below it.
  std::lock_guard lock(sent.mu);
  ASSERT_EQ(sent.texts.size(), 1u);
  EXPECT_EQ(sent.texts[0], vo::shell::host_payload_ok("{oops") ? passed : checked);
}

TEST_F(BridgeTest, AnswersOnceEvenWhenRespondedTwiceOrThrown) {
  // The first answer counts and the second is dropped. An exception from the handler becomes an
  // error answer, so each call still gets exactly one message.
  core.set_invoke_handler([&](vo::shell::Invoke inv) {
    if (inv.command == "throws") throw std::runtime_error("boom");
    inv.respond(true, "1");
    inv.respond(true, "2");
  });
  core.call(page("main", true), 1, "twice", "{}");
  core.call(page("main", true), 2, "throws", "{}");
  auto msgs = sent.parsed();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0]["value"], 1);
  EXPECT_EQ(msgs[1]["error"], "command throws failed: boom");
}

TEST_F(BridgeTest, MalformedMessagesGetTheShellsError) {
  bool ran = false;
  core.set_invoke_handler([&](vo::shell::Invoke inv) {
    ran = true;
    inv.respond(true, "null");
  });
  Page main = page("main", true);
  // In order: broken JSON, a list instead of an object, no id, an id that is no whole number, a
  // command that is no text, and args given as a list. The last one has a readable id, which the
  // answer repeats.
  const std::vector<std::string> bad = {"{not json", "[1,2]", R"({"cmd":"get_settings"})", R"({"id":1.5,"cmd":"x"})",
                                        R"({"id":3,"cmd":5})", R"({"id":4,"cmd":"get_settings","args":[1]})"};
  for (const auto& m : bad) {
    core.handle_message(main, m);
    EXPECT_FALSE(last()["ok"].get<bool>()) << m;
  }
  EXPECT_EQ(last()["id"], 4);
  EXPECT_FALSE(ran);
}

TEST_F(BridgeTest, UnavailableShellCommandsSayWhy) {
  core.call(page("main", true), 1, "plugin:menu|new", "{}");
  EXPECT_EQ(last()["error"], "plugin:menu|new is not available in this shell");
  core.call(page("main", true), 2, "plugin:webview|internal_toggle_devtools", "{}");
  EXPECT_FALSE(last()["ok"].get<bool>());
}

// An opener that fails only after a moment (a browser refusing to start) and is held until
// released, or two seconds at most.
struct SlowFailingOpener : vo::test::FakeShell {
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  // The flag covers a release that comes before the wait starts, as well as wake-ups without
  // cause. The error is returned after a timeout too.
  vo::shell::Result open_url(const std::string&) override {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(2), [&] { return released; });
    return std::unexpected(std::string("xdg-open ended with exit code 4"));
  }
};

// The sign-in screen offers the address by hand when its open call fails: the answer must
// carry the opener's failure, and waiting for it must not hold the caller (the event loop).
TEST(BridgeOpener, AnswersTheOpenersFailureWithoutHoldingTheCaller) {
  SlowFailingOpener shell;
  BridgeCore core{shell};
  Sent sent;
  Page p;
  p.id = 1;
  p.label = "main";
  p.own_page = true;
  p.send = [&sent](std::string t) {
    std::lock_guard lock(sent.mu);
    sent.texts.push_back(std::move(t));
  };
  core.call(p, 1, "plugin:opener|open_url", R"({"url":"https://platform.test/discord/login"})");
  // The opener is still held, so call() has returned before the outcome is known: no answer yet
  // and one call pending.
  EXPECT_TRUE(sent.parsed().empty());
  EXPECT_EQ(core.pending(), 1u);
  {
    std::lock_guard lock(shell.mu);
    shell.released = true;
  }
  shell.cv.notify_all();
  // Five seconds outlast the opener's own limit of two, so the call would end here even without
  // the release.
  ASSERT_TRUE(core.wait_idle(std::chrono::seconds(5)));
  auto answers = sent.parsed();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["id"], 1);
  EXPECT_FALSE(answers[0]["ok"].get<bool>());
  EXPECT_EQ(answers[0]["error"], "xdg-open ended with exit code 4");
}

TEST(EventNames, Table) {
  struct Case {
    std::string name;
    bool valid, reserved;
  };
  const std::vector<Case> cases = {{"position://update", true, false}, {"deep-link://new-url", true, true},
                                   {"a b", false, false},            {"é://x", false, false},
                                   {"", false, false},               {"x.y", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(vo::shell::valid_event_name(c.name), c.valid) << c.name;
    EXPECT_EQ(vo::shell::reserved_event_name(c.name), c.reserved) << c.name;
  }
}

TEST(MicrophoneRule, OnlyTheOwnMainPageGetsTheMicrophone) {
  struct Case {
    std::string label;
    bool own_page, audio, video, granted;
  };
  // The label, an own page, a request for audio and none for video must all come together. Asking
  // for both audio and video is refused as a whole; the sound is not granted alone.
  const std::vector<Case> cases = {
      {"main", true, true, false, true},
      {"main", false, true, false, false},             // a remote page in the main window
      {"minimap", true, true, false, false},           // the minimap has no voice
      {"vornpilot-login", false, true, false, false},  // the companion's outside site
      {"main", true, true, true, false},               // never the camera with it
      {"main", true, false, true, false},
      {"main", true, false, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vo::shell::microphone_granted(c.label, c.own_page, c.audio, c.video), c.granted)
        << c.label << " own " << c.own_page << " audio " << c.audio << " video " << c.video;
}

}  // namespace
