/*
 * Checks the way from a clipboard change to an applied position, mostly with a fake clipboard and
 * a clock that records its sleeps. A tick compares the clipboard's sequence number with the last
 * one the poller consumed, reads the text only if they differ, parses it, asks the access callback
 * and then calls the apply callback. The turn tests add what surrounds a tick: the wait for a
 * change, the pause and the settings read for that turn. The last test starts the real poller
 * thread with an opener that fails.
 */
#include "src/position/clipboard_source.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <limits>
#include <thread>

#include "src/platform/fake/fake_clipboard.h"
#include "tests/position/road_support.h"

namespace vo::position {
namespace {

using namespace std::chrono_literals;
using platform::ClipboardRead;

// The parser takes Lat as x, Long as y and Alt as z, so this text must arrive as {-231654.353,
// 52099.673, 1200.5}.
constexpr const char* kPosition = "Lat: -231654.353 Long: 52099.673 Alt: 1200.5";

// The arguments of one apply call. They are compared exactly, without a tolerance, so a number
// that lost digits on the way fails the test.
struct Applied {
  double x, y, z;
  bool operator==(const Applied&) const = default;
};

// The callbacks read and write these members through `this`, so a test can flip `allowed` between
// two ticks and a poller that already exists sees the new value.
struct Poller : ::testing::Test {
  platform::FakeClipboard clipboard;
  bool allowed = true;
  int access_asked = 0;
  std::vector<Applied> applied;

  // The poller takes the clipboard's sequence number at this moment as already seen: text set
  // before make() is old, text set after it is a new change. The callbacks keep `this`, so the
  // poller must not outlive the fixture.
  ClipboardPoller make() {
    return ClipboardPoller(
        clipboard,
        [this] {
          ++access_asked;
          return allowed;
        },
        [this](double x, double y, double z) { applied.push_back({x, y, z}); });
  }
};

TEST_F(Poller, TextAlreadyThereAtStartIsNotAppliedButTheSameTextCopiedAgainIs) {
  clipboard.set_text(kPosition);
  ClipboardPoller poller = make();
  EXPECT_EQ(poller.tick(core::NumberStyle::Auto), ClipboardTurn::Unchanged);
  // An unchanged sequence number ends the turn before the clipboard is read.
  EXPECT_EQ(clipboard.reads(), 0);
  EXPECT_TRUE(applied.empty());

  // Setting equal text still raises the sequence number. The poller goes by that number and not by
  // the text, so copying the same position twice applies it twice.
  clipboard.set_text(kPosition);
  EXPECT_EQ(poller.tick(core::NumberStyle::Auto), ClipboardTurn::Applied);
  EXPECT_EQ(applied, (std::vector<Applied>{{-231654.353, 52099.673, 1200.5}}));
  EXPECT_EQ(poller.tick(core::NumberStyle::Auto), ClipboardTurn::Unchanged);
  EXPECT_EQ(applied.size(), 1u);
}

TEST_F(Poller, BusyClipboardIsRetriedEveryTurnThenAppliedOnce) {
  ClipboardPoller poller = make();
  clipboard.set_busy(true);
  clipboard.set_text(kPosition);
  // A busy turn must not consume the change. If it stored the new sequence number, the tick after
  // the clipboard is free again would say Unchanged and the copy would be lost.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(poller.tick(core::NumberStyle::Auto), ClipboardTurn::Busy);
  EXPECT_TRUE(applied.empty());
  clipboard.set_busy(false);
  EXPECT_EQ(poller.tick(core::NumberStyle::Auto), ClipboardTurn::Applied);
  EXPECT_EQ(poller.tick(core::NumberStyle::Auto), ClipboardTurn::Unchanged);
  EXPECT_EQ(applied.size(), 1u);
  // Three busy attempts and the one that succeeded; the closing Unchanged turn adds no read.
  EXPECT_EQ(clipboard.reads(), 4);
}

struct ContentCase {
  const char* what;
  std::function<void(platform::FakeClipboard&)> copy;
  ClipboardTurn turn;
};

// The turn value tells why a change was dropped: no text at all, a length outside the limit, or
// text that does not parse. The 5000 spaces follow a valid position, so that case gives Skipped
// only if the length is checked before the text is parsed.
TEST_F(Poller, ChangesThatAreNoPositionAreConsumedWithoutAskingTheAccessRule) {
  const std::vector<ContentCase> cases = {
      {"image", [](platform::FakeClipboard& c) { c.set_non_text(); }, ClipboardTurn::NoText},
      {"empty text", [](platform::FakeClipboard& c) { c.set_text(""); }, ClipboardTurn::Skipped},
      {"5000 characters starting with a position",
       [](platform::FakeClipboard& c) { c.set_text(std::string(kPosition) + std::string(5000, ' ')); },
       ClipboardTurn::Skipped},
      {"ordinary text", [](platform::FakeClipboard& c) { c.set_text("hello 1920 1080"); }, ClipboardTurn::NotAPosition},
  };
  ClipboardPoller poller = make();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.copy(clipboard);
    EXPECT_EQ(poller.tick(core::NumberStyle::Auto), c.turn);
    // A dropped change counts as seen. Otherwise the same useless content would be read again on
    // each turn until the next copy.
    EXPECT_EQ(poller.last_sequence(), clipboard.sequence_number());
    EXPECT_EQ(poller.tick(core::NumberStyle::Auto), ClipboardTurn::Unchanged);
  }
  // The access rule is asked only once a position has been parsed, so ordinary copies never reach
  // it.
  EXPECT_EQ(access_asked, 0);
  EXPECT_TRUE(applied.empty());
}

TEST_F(Poller, RefusedPositionMovesNothingAndTheNextCopyIsAskedAgain) {
  ClipboardPoller poller = make();
  allowed = false;
  clipboard.set_text(kPosition);
  EXPECT_EQ(poller.tick(core::NumberStyle::Auto), ClipboardTurn::Refused);
  // The refusal consumes the change too: the position is not kept back to be applied when access
  // is granted later, and the rule is not asked again for it.
  EXPECT_EQ(poller.tick(core::NumberStyle::Auto), ClipboardTurn::Unchanged);
  EXPECT_TRUE(applied.empty());
  EXPECT_EQ(access_asked, 1);

  allowed = true;
  clipboard.set_text(kPosition);
  EXPECT_EQ(poller.tick(core::NumberStyle::Auto), ClipboardTurn::Applied);
  EXPECT_EQ(access_asked, 2);
  EXPECT_EQ(applied.size(), 1u);
}

// The callback from access_not_allowed() refuses even a well-formed position.
TEST_F(Poller, ProductAccessDefaultAppliesNothing) {
  ClipboardPoller poller(clipboard, access_not_allowed(), [this](double x, double y, double z) {
    applied.push_back({x, y, z});
  });
  clipboard.set_text(kPosition);
  EXPECT_EQ(poller.tick(core::NumberStyle::Auto), ClipboardTurn::Refused);
  EXPECT_TRUE(applied.empty());
}

// In the Eu style dots group thousands and the comma starts the decimals, so "1.234.567,5
// 2.000.000" reads as 1234567.5 and 2000000, with 0 for the height that is not given. The Us style
// finds no position in the same text.
TEST_F(Poller, NumberStyleDecidesHowPlainNumbersRead) {
  ClipboardPoller poller = make();
  clipboard.set_text("1.234.567,5 2.000.000");
  EXPECT_EQ(poller.tick(core::NumberStyle::Eu), ClipboardTurn::Applied);
  // The copy has to be repeated because the turn before consumed it; without a new sequence number
  // the style would not come into play.
  clipboard.set_text("1.234.567,5 2.000.000");
  EXPECT_EQ(poller.tick(core::NumberStyle::Us), ClipboardTurn::NotAPosition);
  EXPECT_EQ(applied, (std::vector<Applied>{{1234567.5, 2000000, 0}}));
}

// The limit is 4096 characters of UTF-8, and empty text does not fit either. An "é" takes two
// bytes, so 4096 of them fit with 8192 bytes, while 4097 plain letters do not.
TEST(ClipboardText, LimitCountsCharactersNotBytes) {
  struct Case {
    std::string text;
    bool fits;
  };
  std::string e_acute = "\xC3\xA9";
  // The fill constructor of std::string repeats a single char, which cannot build a run of
  // multi-byte characters.
  auto repeat = [](const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::vector<Case> cases = {
      {"", false},
      {"x", true},
      {std::string(4096, 'x'), true},
      {std::string(4097, 'x'), false},
      {repeat(e_acute, 4096), true},               // 8192 bytes
      {repeat(e_acute, 4097), false},
      {repeat("\xF0\x9F\x92\x80", 4096), true},    // four-byte characters
  };
  for (const auto& c : cases) EXPECT_EQ(clipboard_text_fits(c.text), c.fits) << c.text.size() << " bytes";
}

// Intervals under 100 ms are raised to 100, fractions are cut off (400.7 gives 400), and a value
// that is missing or no number gives 400. Style names are matched by exact case, so "EU" falls
// back to Auto.
TEST(ClipboardSettings, IntervalAndNumberStyle) {
  struct Case {
    const char* settings;
    std::chrono::milliseconds interval;
    core::NumberStyle style;
  };
  // Numbers too large for the signed count end at this maximum. 18446744073709551615 is the
  // largest unsigned 64-bit value; a plain cast would turn it into -1, which the lower limit would
  // then raise to 100 ms.
  constexpr auto kMax = std::chrono::milliseconds(std::numeric_limits<int64_t>::max());
  const std::vector<Case> cases = {
      {R"({})", 400ms, core::NumberStyle::Auto},
      {R"({"poll":{"clipboard_ms":50}})", 100ms, core::NumberStyle::Auto},
      {R"({"poll":{"clipboard_ms":100}})", 100ms, core::NumberStyle::Auto},
      {R"({"poll":{"clipboard_ms":101}})", 101ms, core::NumberStyle::Auto},
      {R"({"poll":{"clipboard_ms":-5}})", 100ms, core::NumberStyle::Auto},
      {R"({"poll":{"clipboard_ms":400.7}})", 400ms, core::NumberStyle::Auto},
      {R"({"poll":{"clipboard_ms":"fast"}})", 400ms, core::NumberStyle::Auto},
      {R"({"poll":{"clipboard_ms":null}})", 400ms, core::NumberStyle::Auto},
      {R"({"poll":5})", 400ms, core::NumberStyle::Auto},
      {R"({"poll":{"clipboard_ms":1e300}})", kMax, core::NumberStyle::Auto},
      {R"({"poll":{"clipboard_ms":18446744073709551615}})", kMax, core::NumberStyle::Auto},
      {R"({"number_format":"us"})", 400ms, core::NumberStyle::Us},
      {R"({"number_format":"eu"})", 400ms, core::NumberStyle::Eu},
      {R"({"number_format":"EU"})", 400ms, core::NumberStyle::Auto},
      {R"({"number_format":"auto"})", 400ms, core::NumberStyle::Auto},
      {R"({"number_format":2})", 400ms, core::NumberStyle::Auto},
  };
  for (const auto& c : cases) {
    auto s = clipboard_poll_settings(*json::parse(c.settings));
    EXPECT_EQ(s.interval, c.interval) << c.settings;
    EXPECT_EQ(s.style, c.style) << c.settings;
  }
}

// The order of the members matters: ctx refers to world, and the poller refers to clipboard and
// applies through ctx, so each must be constructed after what it uses and destroyed before it.
struct PollTurn : ::testing::Test {
  test::RoadWorld world;
  platform::FakeClipboard clipboard;
  PositionContext ctx{*world.state, world.shell, {}};
  ClipboardPoller poller{clipboard, [] { return true; },
                         [this](double x, double y, double z) { apply_position(ctx, x, y, z); }};

  // A merge patch changes only the keys it names; other settings made earlier in the test stay.
  void set_settings(const char* patch) {
    world.state->settings.with([&](json::Value& s) { s.merge_patch(*json::parse(patch)); });
  }
};

TEST_F(PollTurn, SleepsFirstWithTheIntervalOfThatTurnThenApplies) {
  set_settings(R"({"poll":{"clipboard_ms":250}})");
  clipboard.set_text(kPosition);
  EXPECT_EQ(clipboard_poll_turn(poller, *world.state), ClipboardTurn::Applied);
  set_settings(R"({"poll":{"clipboard_ms":40}})");
  EXPECT_EQ(clipboard_poll_turn(poller, *world.state), ClipboardTurn::Unchanged);
  // Both turns sleep, also the one that finds nothing. Each uses the interval set just before it:
  // 250 as given, then 40 raised to the minimum of 100.
  EXPECT_EQ(world.clock.sleeps(), (std::vector<std::chrono::milliseconds>{250ms, 100ms}));
  EXPECT_EQ(world.events("position://update").size(), 1u);
  EXPECT_EQ(world.trail_lines().size(), 2u);
}

// A turn runs in the order wait, pause, tick. The copy is made from inside the wait, so it is
// applied in that same turn.
TEST_F(PollTurn, WaitsForAChangeBeforeItsPauseThenReadsIt) {
  struct WaitingClipboard : platform::FakeClipboard {
    std::vector<uint32_t> waits;  // the sequence numbers each wait started from
    std::function<void()> during_wait;
    void wait_for_change(uint32_t seen) override {
      waits.push_back(seen);
      if (during_wait) during_wait();
    }
  } waiting;
  ClipboardPoller p{waiting, [] { return true; }, [](double, double, double) {}};
  // A start value that cannot pass for the expected 0, so the check below fails if the wait never
  // ran.
  size_t sleeps_before_the_change = 99;
  waiting.during_wait = [&] {
    sleeps_before_the_change = world.clock.sleeps().size();
    waiting.set_text(kPosition);
  };
  EXPECT_EQ(clipboard_poll_turn(p, *world.state), ClipboardTurn::Applied);
  // The wait must start from the last number the poller consumed. The single copy during the wait
  // raises it by one, hence one less than the number after the turn.
  EXPECT_EQ(waiting.waits, std::vector<uint32_t>{p.last_sequence() - 1});
  EXPECT_EQ(sleeps_before_the_change, 0u);
  EXPECT_EQ(world.clock.sleeps().size(), 1u);
}

// The style is not fixed when the poller is made: the same poller reads the same text differently
// after the setting changes.
TEST_F(PollTurn, NumberFormatIsReadEveryTurn) {
  set_settings(R"({"number_format":"eu"})");
  clipboard.set_text("1.234.567,5 2.000.000");
  EXPECT_EQ(clipboard_poll_turn(poller, *world.state), ClipboardTurn::Applied);
  set_settings(R"({"number_format":"us"})");
  clipboard.set_text("1.234.567,5 2.000.000");
  EXPECT_EQ(clipboard_poll_turn(poller, *world.state), ClipboardTurn::NotAPosition);
}

TEST_F(PollTurn, SettingsLockIsFreeWhileSleeping) {
  world.clock.on_sleep = [this](std::chrono::milliseconds) {
    // The settings are copied from a second thread while the turn sleeps. If the turn held the
    // lock during its pause, the copy would block and the five seconds would run out.
    auto other = std::async(std::launch::async, [this] { return world.state->settings.copy().is_object(); });
    EXPECT_EQ(other.wait_for(5s), std::future_status::ready);
    other.wait();
  };
  clipboard_poll_turn(poller, *world.state);
}

TEST_F(PollTurn, NothingReadFromTheClipboardReachesTheLog) {
  test::LogRecorder logs;
  world.shell.set_fail_emit(true);  // the road's own warnings must not carry it either
  // One text for each way through a turn: applied, not a position, and too long. The refused way
  // follows below with its own poller.
  const std::vector<std::string> texts = {"Lat: 150000 Long: 250000 secret-note-1",
                                          "secret-note-2 is not a position",
                                          "Lat: 150000 Long: 250000 " + std::string(5000, 'z') + "secret-note-3"};
  for (const auto& t : texts) {
    clipboard.set_text(t);
    clipboard_poll_turn(poller, *world.state);
  }
  // Made before the next copy, since a new poller treats what is already on the clipboard as seen.
  ClipboardPoller refusing(clipboard, access_not_allowed(), [](double, double, double) {});
  clipboard.set_text("Lat: 150000 Long: 250000 secret-note-4");
  refusing.tick(core::NumberStyle::Auto);

  // Without a record the loop below would pass without having checked anything.
  EXPECT_FALSE(logs.records().empty());  // the refused events were logged
  for (const auto& r : logs.records()) {
    EXPECT_EQ(r.message.find("secret-note"), std::string::npos) << r.message;
    EXPECT_EQ(r.message.find("Lat:"), std::string::npos) << r.message;
  }
}

TEST(ClipboardThread, WithoutAClipboardItWarnsAndEnds) {
  test::RoadWorld world;
  test::LogRecorder logs;
  PositionContext ctx{*world.state, world.shell, {}};
  ClipboardOpener none = [] { return std::expected<std::unique_ptr<platform::Clipboard>, std::string>(
                                  std::unexpected(std::string("cannot open display"))); };
  // The start succeeds although the opener fails; the failure shows only as a warning in the log.
  ASSERT_TRUE(start_clipboard_poller(ctx, access_not_allowed(), none));
  std::vector<std::string> warnings;
  // The warning comes from another thread, so the log is polled for up to 5 seconds of real time
  // (500 times 10 ms).
  for (int i = 0; i < 500 && warnings.empty(); ++i) {
    std::this_thread::sleep_for(10ms);
    warnings = logs.messages(log::Level::Warn, "vaelmor_overlay_lib::clipboard");
  }
  EXPECT_EQ(warnings, (std::vector<std::string>{"clipboard unavailable: cannot open display"}));
  // The thread ended before its first turn, as a turn would have slept.
  EXPECT_TRUE(world.clock.sleeps().empty());
}

}  // namespace
}  // namespace vo::position
