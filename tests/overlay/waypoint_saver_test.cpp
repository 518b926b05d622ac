#include "src/overlay/waypoint_saver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "src/base/fs.h"
#include "tests/overlay/files_test_support.h"
#include "tests/support/temp_dir.h"

namespace vo::overlay {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Waypoint named(std::string name) { return Waypoint{"wp_00000001", std::move(name), 1, 2, 3, std::nullopt, std::nullopt}; }

// The list the saver snapshots, and a file writer that records every write and can be held
// inside a write until released.
struct World {
  test::TempDir dir;
  test::ManualClock clock;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<Waypoint> list;
  std::vector<size_t> written_sizes;  // list size of each write, in order
  bool hold = false;
  bool inside = false;

  WriteTextFn writer() {
    return [this](const fs::path& path, std::string_view text) {
      std::unique_lock lock(mu);
      inside = true;
      cv.notify_all();
      cv.wait(lock, [&] { return !hold; });
      inside = false;
      auto r = write_text_atomic(path, text);
      written_sizes.push_back(load_waypoints(dir.path()).size());
      return r;
    };
  }
  WaypointSaver::Snapshot snapshot() {
    return [this] {
      std::lock_guard lock(mu);
      return list;
    };
  }
  void add(std::string name) {
    std::lock_guard lock(mu);
    list.push_back(named(std::move(name)));
  }
  void set_hold(bool h) {
    std::lock_guard lock(mu);
    hold = h;
    cv.notify_all();
  }
  bool wait_inside() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 10s, [&] { return inside; });
  }
  std::vector<size_t> writes() {
    std::lock_guard lock(mu);
    return written_sizes;
  }
};

TEST(WaypointSaver, WritesAtOnceAndGathersChangesMadeDuringAWrite) {
  World w;
  WaypointSaver saver(WaypointFile(w.dir.path(), StoredFile::Missing, w.clock, w.writer()), w.snapshot(), true);
  w.set_hold(true);
  w.add("a");
  saver.request();
  ASSERT_TRUE(w.wait_inside());  // the first write started with no delay
  // Three changes while it runs: one more write carries them all, the latest state.
  for (const char* n : {"b", "c", "d"}) {
    w.add(n);
    saver.request();
  }
  EXPECT_FALSE(saver.flush(50ms));
  w.set_hold(false);
  ASSERT_TRUE(saver.flush(10s));
  std::vector<size_t> writes = w.writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], 4u);
  EXPECT_EQ(load_waypoints(w.dir.path()).size(), 4u);
}

TEST(WaypointSaver, EndingWritesWhatIsPending) {
  World w;
  {
    WaypointSaver saver(WaypointFile(w.dir.path(), StoredFile::Missing, w.clock, w.writer()), w.snapshot(), true);
    w.set_hold(true);
    w.add("a");
    saver.request();
    ASSERT_TRUE(w.wait_inside());
    w.add("b");
    saver.request();
    w.set_hold(false);
  }
  EXPECT_EQ(load_waypoints(w.dir.path()).size(), 2u);
}

TEST(WaypointSaver, AFailedWriteIsLoggedAndTheNextChangeWritesAgain) {
  World w;
  std::atomic<int> calls{0};
  WriteTextFn flaky = [&](const fs::path& path, std::string_view text) -> std::expected<void, std::string> {
    if (calls++ == 0) return std::unexpected(std::string("No space left on device"));
    return write_text_atomic(path, text);
  };
  test::LogRecorder logs;
  WaypointSaver saver(WaypointFile(w.dir.path(), StoredFile::Missing, w.clock, flaky), w.snapshot(), true);
  w.add("a");
  saver.request();
  // The saver's own try; no flush here, as a flush tries a failed write again at once (the
  // saver's own retry waits two seconds).
  for (auto until = std::chrono::steady_clock::now() + 10s; calls == 0 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(5ms);
  for (auto until = std::chrono::steady_clock::now() + 10s; logs.warnings().empty() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(fs::exists(w.dir / "waypoints.json"));
  ASSERT_EQ(logs.warnings().size(), 1u);
  EXPECT_NE(logs.warnings()[0].find("saving waypoints failed: No space left on device"), std::string::npos);
  w.add("b");
  saver.request();
  ASSERT_TRUE(saver.flush(10s));
  EXPECT_EQ(load_waypoints(w.dir.path()).size(), 2u);
}

// A write the disk refused keeps the change: it is tried again after 2 s, then 4 s, ... on
// the saver's clock, until it succeeds, and a flush or the end of the saver tries at once.
TEST(WaypointSaver, AFailedWriteIsRetriedUntilTheDiskTakesIt) {
  World w;
  std::mutex mu;
  int failures_left = 3;
  std::vector<double> tries;
  WriteTextFn full = [&](const fs::path& path, std::string_view text) -> std::expected<void, std::string> {
    std::lock_guard lock(mu);
    tries.push_back(w.clock.monotonic_seconds());
    if (failures_left > 0) {
      --failures_left;
      return std::unexpected(std::string("No space left on device"));
    }
    return write_text_atomic(path, text);
  };
  auto tried = [&] {
    std::lock_guard lock(mu);
    return tries.size();
  };
  test::LogRecorder logs;
  WaypointSaver saver(WaypointFile(w.dir.path(), StoredFile::Missing, w.clock, full), w.snapshot(), true, w.clock);
  const double t0 = w.clock.monotonic_seconds();
  w.add("a");
  saver.request();
  // The saver's own first try (a flush would try a failed write again at once).
  for (auto until = std::chrono::steady_clock::now() + 10s; tried() == 0 && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(tried(), 1u);
  for (auto [pause, want] : std::initializer_list<std::pair<double, size_t>>{{1.5, 1}, {0.5, 2}, {3.5, 2}, {0.5, 3}, {8.0, 4}, {100.0, 4}}) {
    w.clock.advance(pause);
    std::this_thread::sleep_for(300ms);  // several looks of the saver at the clock
    EXPECT_EQ(tried(), want) << w.clock.monotonic_seconds() - t0;
  }
  EXPECT_EQ(load_waypoints(w.dir.path()).size(), 1u);
  EXPECT_EQ(logs.warnings().size(), 3u);
}

TEST(WaypointSaver, ChangesAFailedWriteKeptAreWrittenByTheFlushAndTheEnd) {
  for (bool threaded : {true, false}) {
    for (bool by_flush : {true, false}) {
      SCOPED_TRACE(fmt::format("threaded {} flush {}", threaded, by_flush));
      World w;
      std::atomic<bool> full{true};
      WriteTextFn writer = [&](const fs::path& path, std::string_view text) -> std::expected<void, std::string> {
        if (full) return std::unexpected(std::string("No space left on device"));
        return write_text_atomic(path, text);
      };
      {
        WaypointSaver saver(WaypointFile(w.dir.path(), StoredFile::Missing, w.clock, writer), w.snapshot(), threaded, w.clock);
        w.add("a");
        saver.request();
        ASSERT_TRUE(saver.flush(10s));
        EXPECT_FALSE(fs::exists(w.dir / "waypoints.json"));
        full = false;  // space came back; the clock has not reached the retry
        if (by_flush) {
          ASSERT_TRUE(saver.flush(10s));
          EXPECT_EQ(load_waypoints(w.dir.path()).size(), 1u);
        }
      }
      EXPECT_EQ(load_waypoints(w.dir.path()).size(), 1u);
    }
  }
}

TEST(WaypointSaver, WithoutAThreadEveryRequestWritesOnTheCaller) {
  World w;
  WaypointSaver saver(WaypointFile(w.dir.path(), StoredFile::Missing, w.clock, w.writer()), w.snapshot(), false);
  w.add("a");
  saver.request();
  EXPECT_EQ(load_waypoints(w.dir.path()).size(), 1u);
  EXPECT_TRUE(saver.flush(0ms));
}

}  // namespace
}  // namespace vo::overlay
