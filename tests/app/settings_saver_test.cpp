/*
 * Checks when the settings saver writes, what it writes and what it does after a failure. Most
 * tests put messages on a SettingsChannel, move a manual clock and call pump themselves, so the
 * times are exact and no thread runs. A Recorder stands in for the disk: it notes each attempt and
 * can be told to fail. The last three tests start the real thread on the system clock and
 * therefore rely on waiting and on bounds for the elapsed time. In both forms a newer document
 * replaces the pending one, and a flush or a close writes without waiting for the quiet period.
 */
#include "src/app/settings_saver.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "src/base/retry_delay.h"
#include "tests/app/app_test_support.h"

namespace vo::app {
namespace {
using json::Value;

// Records every save with the clock time it happened at.
struct Recorder {
  // Null in the thread tests, where each save is then recorded at time 0 and only the documents
  // matter.
  test::ManualClock* clock = nullptr;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<double, Value>> saves;
  bool fail = false;

  // The returned function holds a pointer to this recorder, so the recorder must outlive its use
  // by the saver. An attempt is recorded before fail is looked at, which means that count()
  // includes failed saves.
  SaveFn fn() {
    return [this](const Value& doc) -> std::expected<void, std::string> {
      std::lock_guard lock(mu);
      saves.emplace_back(clock ? clock->monotonic_seconds() : 0.0, doc);
      cv.notify_all();
      if (fail) return std::unexpected(std::string("disk full"));
      return {};
    };
  }
  size_t count() {
    std::lock_guard lock(mu);
    return saves.size();
  }
  // Returns false when the limit passes first. The predicate checks the count itself, so a save
  // made before the call is not missed.
  bool wait_for_count(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, limit, [&] { return saves.size() >= n; });
  }
};

Value doc(int n) { return Value{{"n", n}}; }

struct ScheduleCase {
  std::string name;
  std::vector<double> arrivals;  // seconds after the start
  std::vector<std::pair<double, int>> expected_saves;  // (time, n of the document written)
};

// The saver driven step by step: a message arrives, then the saver is pumped every 10 ms of
// clock time, so each save happens at the first step at or after its deadline.
TEST(SettingsSaver, DebounceSchedules) {
  // Each arrival restarts the 1.2 s wait: 1.9 + 1.2 gives 3.1, and 1.19 + 1.2 gives 2.39. In the
  // last row the first burst is written at 0.5 + 1.2 = 1.7, before the document at 3.0 arrives, so
  // there are two saves.
  const std::vector<ScheduleCase> cases = {
      {"single document", {0.0}, {{1.2, 0}}},
      {"twenty documents 100 ms apart", {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2, 1.3, 1.4,
                                         1.5, 1.6, 1.7, 1.8, 1.9},
       {{3.1, 19}}},
      {"newer document just before the deadline", {0.0, 1.19}, {{2.39, 1}}},
      {"two bursts", {0.0, 0.5, 3.0}, {{1.7, 1}, {4.2, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ManualClock clock;
    const double t0 = 1000.0;
    clock.set(t0);
    Recorder rec;
    rec.clock = &clock;
    auto ch = std::make_shared<SettingsChannel>();
    SettingsSaver saver(ch, rec.fn(), clock);
    size_t next = 0;
    // Runs to 6 s, well past the last expected save at 4.2 s, so a surplus write would change the
    // count.
    for (int step = 0; step <= 600; ++step) {
      double now = step * 0.01;
      clock.set(t0 + now);
      // The tolerance keeps an arrival in its own step when step * 0.01 rounds to just below the
      // listed time.
      while (next < c.arrivals.size() && c.arrivals[next] <= now + 1e-9) {
        ch->send(SaverMessage{doc(static_cast<int>(next)), nullptr});
        ++next;
      }
      saver.pump();
    }
    ASSERT_EQ(rec.saves.size(), c.expected_saves.size());
    for (size_t i = 0; i < c.expected_saves.size(); ++i) {
      EXPECT_NEAR(rec.saves[i].first - t0, c.expected_saves[i].first, 1e-6) << i;
      EXPECT_EQ(rec.saves[i].second, doc(c.expected_saves[i].second)) << i;
    }
  }
}

TEST(SettingsSaver, NothingIsWrittenOneStepBeforeTheQuietPeriodEnds) {
  test::ManualClock clock;
  Recorder rec;
  auto ch = std::make_shared<SettingsChannel>();
  SettingsSaver saver(ch, rec.fn(), clock);
  ch->send(SaverMessage{doc(1), nullptr});
  // The saver takes the message here, and the quiet period runs from this moment. Without this
  // pump it would begin only after the clock had moved.
  saver.pump();
  clock.advance(1.199);
  saver.pump();
  EXPECT_EQ(rec.count(), 0u);
  clock.advance(0.001);
  saver.pump();
  EXPECT_EQ(rec.count(), 1u);
}

TEST(SettingsSaver, FailedSaveWarnsOncePerQuietPeriod) {
  test::ManualClock clock;
  Recorder rec;
  rec.fail = true;
  auto ch = std::make_shared<SettingsChannel>();
  SettingsSaver saver(ch, rec.fn(), clock);
  test::LogRecorder logs;
  for (int round = 0; round < 2; ++round) {
    ch->send(SaverMessage{doc(round), nullptr});
    saver.pump();
    clock.advance(1.3);
    saver.pump();
    // A second pump at the same clock time must not try again. The retry would be due at 3.3 s,
    // and the second round already saves at 2.6 s, so there are exactly two attempts.
    saver.pump();
  }
  EXPECT_EQ(rec.count(), 2u);
  EXPECT_EQ(logs.messages(log::Level::Warn, "vaelmor_overlay_lib::state"),
            (std::vector<std::string>{"settings save failed: disk full", "settings save failed: disk full"}));
}

// A full disk does not lose the change: the document stays pending and is written again
// after 2 s, 4 s, 8 s, ... until the disk takes it; then nothing more is written.
TEST(SettingsSaver, AFailedSaveIsRetriedWithAGrowingPauseUntilItSucceeds) {
  test::ManualClock clock;
  Recorder rec;
  rec.clock = &clock;
  rec.fail = true;
  auto ch = std::make_shared<SettingsChannel>();
  SettingsSaver saver(ch, rec.fn(), clock);
  const double t0 = clock.monotonic_seconds();
  ch->send(SaverMessage{doc(7), nullptr});
  for (int step = 0; step <= 6000; ++step) {  // 60 s in steps of 10 ms
    clock.set(t0 + step * 0.01);
    // The switch is made before the pump, once four attempts have failed, so the fifth is the
    // first to succeed.
    if (rec.count() == 4) rec.fail = false;  // space came back before the fifth try
    saver.pump();
  }
  ASSERT_EQ(rec.saves.size(), 5u);
  // The first try follows the quiet period, then the pauses add up: 1.2 + 2 = 3.2, + 4 = 7.2, + 8
  // = 15.2, + 16 = 31.2.
  const std::vector<double> at = {1.2, 3.2, 7.2, 15.2, 31.2};
  for (size_t i = 0; i < rec.saves.size(); ++i) EXPECT_NEAR(rec.saves[i].first - t0, at[i], 1e-6) << i;
  for (auto& [when, d] : rec.saves) EXPECT_EQ(d, doc(7));
  // A further retry would fall at 63.2 s, after the loop has ended, so this check is what shows
  // that the document was dropped after its success.
  EXPECT_FALSE(saver.has_pending());
  EXPECT_EQ(retry_delay_seconds(1), 2.0);
  EXPECT_EQ(retry_delay_seconds(5), 32.0);
  // Doubling has long passed a minute by the fortieth failure, so this shows the upper bound of
  // the pause.
  EXPECT_EQ(retry_delay_seconds(40), 60.0);
}

TEST(SettingsSaver, ADocumentAFailedSaveKeptIsWrittenOnFlushAndAtClose) {
  for (bool by_flush : {true, false}) {
    test::ManualClock clock;
    Recorder rec;
    rec.fail = true;
    auto ch = std::make_shared<SettingsChannel>();
    SettingsSaver saver(ch, rec.fn(), clock);
    ch->send(SaverMessage{doc(3), nullptr});
    saver.pump();
    clock.advance(1.2);
    saver.pump();
    ASSERT_EQ(rec.count(), 1u);
    EXPECT_TRUE(saver.has_pending());
    // The clock stays still from here on. The regular retry is 2 s away, so a second save can come
    // only from the flush or the close.
    rec.fail = false;
    if (by_flush) {
      auto done = std::make_shared<std::promise<void>>();
      // A flush is a message without a document and with a promise; it writes what the saver
      // already holds.
      ch->send(SaverMessage{std::nullopt, done});
      saver.pump();
    } else {
      ch->close();
      // False tells the caller that the channel is closed and the saver has finished.
      EXPECT_FALSE(saver.pump());
    }
    ASSERT_EQ(rec.count(), 2u) << by_flush;
    EXPECT_EQ(rec.saves[1].second, doc(3));
    EXPECT_FALSE(saver.has_pending());
  }
}

TEST(SettingsSaver, ClosingWritesThePendingDocumentSilently) {
  test::ManualClock clock;
  Recorder rec;
  rec.fail = true;
  auto ch = std::make_shared<SettingsChannel>();
  SettingsSaver saver(ch, rec.fn(), clock);
  ch->send(SaverMessage{doc(1), nullptr});
  // Both documents are queued before the first pump, so the older one is replaced without ever
  // being written.
  ch->send(SaverMessage{doc(2), nullptr});
  ch->close();
  test::LogRecorder logs;
  EXPECT_FALSE(saver.pump());
  ASSERT_EQ(rec.count(), 1u);
  EXPECT_EQ(rec.saves[0].second, doc(2));
  // The save did fail, but the last write at closing logs no warning, unlike one made after the
  // quiet period.
  EXPECT_TRUE(logs.messages(log::Level::Warn, "vaelmor_overlay_lib::state").empty());
}

TEST(SettingsSaver, SaveThatThrowsIsReportedAsAFailure) {
  test::ManualClock clock;
  auto ch = std::make_shared<SettingsChannel>();
  SettingsSaver saver(ch, [](const Value&) -> std::expected<void, std::string> { throw std::runtime_error("bad"); },
                      clock);
  test::LogRecorder logs;
  ch->send(SaverMessage{doc(1), nullptr});
  saver.pump();
  clock.advance(2);
  // The exception becomes an ordinary failed save, with its text after the colon, and does not
  // reach the caller of pump.
  EXPECT_NO_THROW(saver.pump());
  EXPECT_EQ(logs.messages(log::Level::Warn, "vaelmor_overlay_lib::state"),
            (std::vector<std::string>{"settings save failed: bad"}));
}

// The real thread: a flush writes at once instead of after the quiet period.
TEST(SettingsSaverThread, FlushWritesThePendingDocumentNow) {
  Recorder rec;
  auto ch = std::make_shared<SettingsChannel>();
  ASSERT_TRUE(start_settings_saver_thread(ch, rec.fn(), system_clock()));
  ch->send(SaverMessage{doc(1), nullptr});
  ch->send(SaverMessage{doc(2), nullptr});
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(flush_settings_saver(*ch));
  // The bound lies below the 1.2 s quiet period, so a saver that simply waited it out would fail
  // here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  ASSERT_EQ(rec.count(), 1u);
  EXPECT_EQ(rec.saves[0].second, doc(2));
  // Nothing pending: a second flush writes nothing.
  EXPECT_TRUE(flush_settings_saver(*ch));
  EXPECT_EQ(rec.count(), 1u);
  ch->close();
  // With the channel closed the flush cannot be carried out, and the result says so.
  EXPECT_FALSE(flush_settings_saver(*ch));
}

TEST(SettingsSaverThread, CloseWritesPendingAndEnds) {
  Recorder rec;
  auto ch = std::make_shared<SettingsChannel>();
  ASSERT_TRUE(start_settings_saver_thread(ch, rec.fn(), system_clock()));
  ch->send(SaverMessage{doc(7), nullptr});
  ch->close();
  // Closing does not wait for the thread, so the test waits for the save. Five seconds is only a
  // ceiling for a slow machine.
  ASSERT_TRUE(rec.wait_for_count(1, std::chrono::seconds(5)));
  EXPECT_EQ(rec.saves[0].second, doc(7));
}

TEST(SettingsSaverThread, WritesAfterTheQuietPeriod) {
  Recorder rec;
  auto ch = std::make_shared<SettingsChannel>();
  ASSERT_TRUE(start_settings_saver_thread(ch, rec.fn(), system_clock()));
  // Taken before the send, so the measured time includes the whole quiet period and cannot come
  // out short.
  auto start = std::chrono::steady_clock::now();
  ch->send(SaverMessage{doc(3), nullptr});
  ASSERT_TRUE(rec.wait_for_count(1, std::chrono::seconds(10)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
  ch->close();
}

}  // namespace
}  // namespace vo::app
