#pragma once
// A first-in-first-out queue of short jobs run by at most a fixed number of threads at once.
// Workers are started on demand through `spawn` and end when the queue is empty, so an idle
// queue holds no thread; a burst of jobs waits in the queue instead of taking a thread each.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace vo {

class TaskQueue {
 public:
  TaskQueue(std::string name, size_t max_workers);

  // Queues `job`; starts a worker when fewer than the maximum run. False when a worker was
  // needed and could not be created (the job stays queued for the workers that run).
  bool post(std::function<void()> job);

  size_t max_workers() const;

 private:
  struct Shared {
    std::string name;
    size_t max_workers = 1;
    std::mutex mu;
    std::deque<std::function<void()>> jobs;
    size_t workers = 0;
  };
  static void work(const std::shared_ptr<Shared>& shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace vo
