#pragma once
// The blocking pool of the asynchronous commands: jobs run on worker threads that are
// started on demand (up to a limit) and then stay for the pool's life. A job that is queued
// runs as soon as a worker is free, so answers leave in the order in which jobs finish, not
// in the order in which they were submitted. With a limit of one worker the pool is a
// serial lane: its jobs run one after another in submission order.
//
// Jobs must not throw; the dispatcher wraps every body so that a failure becomes an answer.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vo::commands {

class BlockingPool {
 public:
  // `name` labels the workers in fault reports.
  BlockingPool(std::string name, size_t max_workers);
  // Runs what is still queued, then waits for every worker to end.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues a job; never waits. False when no worker exists and none could be started
  // (the job is then dropped).
  bool submit(std::function<void()> job);

  // Waits until no job is queued or running; false on time-out.
  bool wait_idle(std::chrono::milliseconds timeout);

  size_t workers() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace vo::commands
