#pragma once
// A pool of worker threads for blocking jobs: workers are started on demand (up to a limit)
// through `spawn`. A job that is queued runs as soon as a worker is free, so jobs end in the
// order in which they finish, not in the order in which they were submitted. With a limit of
// one worker the pool is a serial lane: its jobs run one after another in submission order.
//
// Idle workers either stay for the pool's life (the asynchronous commands' pool and lane) or
// leave once the queue is empty, so that an idle pool holds no thread and a burst of jobs
// waits in the queue instead of taking a thread each (the deep links).
//
// A job's fault ends that job, not the worker: it goes to the fault hook and the worker goes on.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace vo {

enum class IdleWorkers { Stay, Leave };

class WorkerPool {
 public:
  // `name` names the workers and labels them in fault reports.
  WorkerPool(std::string name, size_t max_workers, IdleWorkers idle = IdleWorkers::Stay);
  // Runs what is still queued, then waits for every worker to end.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a job; never waits. False when no worker exists and none could be started
  // (the job is then dropped).
  bool submit(std::function<void()> job);

  // Waits until no job is queued or running; false on time-out.
  bool wait_idle(std::chrono::milliseconds timeout);

  size_t workers() const;
  size_t max_workers() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace vo
