/*
 * Exercises a worker pool from submission to destruction: side-by-side jobs, a single serial lane,
 * draining on destruction and workers that leave when idle. Jobs write to locals captured by
 * reference, so each test waits for the pool to be idle, or destroys it, before reading the
 * results. Where timing matters, a shared future holds jobs back until the test sets its promise.
 */
#include "src/base/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace vo {
namespace {

TEST(PoolTest, JobsRunSideBySideAndFinishInTheirOwnOrder) {
  WorkerPool pool("test-pool", 4);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::mutex mu;
  std::vector<int> finished;
  pool.submit([&, gate] {
    gate.wait();
    std::lock_guard lock(mu);
    finished.push_back(1);
  });
  pool.submit([&] {
    std::lock_guard lock(mu);
    finished.push_back(2);
  });
  // Polls for at most 200 × 5 ms, about a second, until job 2 is done while job 1 is still held.
  // With jobs run one after another the loop would run out and the order would become {1, 2}.
  for (int i = 0; i < 200; ++i) {
    {
      std::lock_guard lock(mu);
      if (!finished.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  release.set_value();
  ASSERT_TRUE(pool.wait_idle(std::chrono::seconds(10)));
  EXPECT_EQ(finished, (std::vector<int>{2, 1}));
  EXPECT_LE(pool.workers(), 4u);
}

TEST(PoolTest, ASingleWorkerIsASerialLane) {
  WorkerPool lane("test-lane", 1);
  std::mutex mu;
  std::vector<int> order;
  for (int i = 0; i < 50; ++i)
    lane.submit([&, i] {
      std::lock_guard lock(mu);
      order.push_back(i);
    });
  ASSERT_TRUE(lane.wait_idle(std::chrono::seconds(10)));
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(lane.workers(), 1u);
}

TEST(PoolTest, DestructionRunsWhatIsQueued) {
  std::atomic<int> ran{0};
  {
    // The inner scope makes the destructor finish before the count is read; nothing here calls
    // wait_idle.
    WorkerPool pool("test-pool", 2);
    for (int i = 0; i < 20; ++i) pool.submit([&] { ran++; });
  }
  EXPECT_EQ(ran.load(), 20);
}

TEST(PoolTest, WorkersThatLeaveWhenIdleTakeABurstAFewAtATimeAndLeaveNoThread) {
  WorkerPool pool("test-leaving", 3, IdleWorkers::Leave);
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> ran{0};
  for (int i = 0; i < 30; ++i)
    EXPECT_TRUE(pool.submit([&, gate] {
      gate.wait();
      ran++;
    }));
  EXPECT_EQ(pool.workers(), 3u);  // the rest wait in the queue
  release.set_value();
  ASSERT_TRUE(pool.wait_idle(std::chrono::seconds(10)));
  EXPECT_EQ(ran.load(), 30);
  // A worker started late finds the queue empty and leaves at once.
  for (int i = 0; i < 2000 && pool.workers() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Idle means no work is left, not that the threads are gone, hence the polling above for up to
  // 2000 × 5 ms.
  EXPECT_EQ(pool.workers(), 0u);
  // An emptied pool starts a worker again for the next job.
  EXPECT_TRUE(pool.submit([&] { ran++; }));
  ASSERT_TRUE(pool.wait_idle(std::chrono::seconds(10)));
  EXPECT_EQ(ran.load(), 31);
}

}  // namespace
}  // namespace vo
