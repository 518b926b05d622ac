#include "src/base/worker_pool.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

#include "src/base/thread.h"

namespace vo {

struct WorkerPool::Shared {
  std::string name;
  size_t max_workers = 1;
  IdleWorkers when_idle = IdleWorkers::Stay;
  mutable std::mutex mu;
  std::condition_variable work_cv;   // a job was queued, or the pool is closing
  std::condition_variable idle_cv;   // a job ended, or a worker left
  struct Job {
    uint64_t seq;
    std::function<void()> run;
  };
  std::deque<Job> queue;
  uint64_t next_seq = 0;
  size_t workers = 0;
  size_t idle = 0;
  size_t running = 0;
  bool closing = false;

  void work() {
    std::unique_lock lock(mu);
    for (;;) {
      if (when_idle == IdleWorkers::Leave) {
        if (queue.empty()) break;
      } else {
        ++idle;
        work_cv.wait(lock, [&] { return !queue.empty() || closing; });
        --idle;
        if (queue.empty()) break;  // closing and drained
      }
      auto job = std::move(queue.front().run);
      queue.pop_front();
      ++running;
      lock.unlock();
      try {
        job();
      } catch (const std::exception& e) {  // jobs answer their own failures; this keeps the worker alive
        report_fault("job on '" + name + "': " + e.what());
      } catch (...) {
        report_fault("job on '" + name + "': unknown exception");
      }
      job = nullptr;  // release what the job captured before reporting idle
      lock.lock();
      --running;
      idle_cv.notify_all();
    }
    --workers;
    idle_cv.notify_all();
  }
};

WorkerPool::WorkerPool(std::string name, size_t max_workers, IdleWorkers idle) : shared_(std::make_shared<Shared>()) {
  shared_->name = std::move(name);
  shared_->max_workers = max_workers == 0 ? 1 : max_workers;
  shared_->when_idle = idle;
}

WorkerPool::~WorkerPool() {
  std::unique_lock lock(shared_->mu);
  shared_->closing = true;
  shared_->work_cv.notify_all();
  shared_->idle_cv.wait(lock, [&] { return shared_->workers == 0; });
}

bool WorkerPool::submit(std::function<void()> job) {
  auto s = shared_;
  bool start_worker = false;
  uint64_t seq = 0;
  {
    std::lock_guard lock(s->mu);
    seq = s->next_seq++;
    s->queue.push_back({seq, std::move(job)});
    // Idle workers that are already woken but have not taken a job yet count as busy:
    // each queued job beyond the idle workers asks for one more worker.
    if (s->queue.size() > s->idle && s->workers < s->max_workers) {
      ++s->workers;
      start_worker = true;
    }
  }
  s->work_cv.notify_one();
  if (start_worker && !spawn(s->name, [s] { s->work(); })) {
    std::lock_guard lock(s->mu);
    --s->workers;
    if (s->workers == 0) {
      // Nobody can run the job: take it back so that the caller answers instead.
      for (auto it = s->queue.begin(); it != s->queue.end(); ++it) {
        if (it->seq == seq) {
          s->queue.erase(it);
          break;
        }
      }
      s->idle_cv.notify_all();
      return false;
    }
  }
  return true;
}

bool WorkerPool::wait_idle(std::chrono::milliseconds timeout) {
  std::unique_lock lock(shared_->mu);
  return shared_->idle_cv.wait_for(lock, timeout, [&] { return shared_->queue.empty() && shared_->running == 0; });
}

size_t WorkerPool::workers() const {
  std::lock_guard lock(shared_->mu);
  return shared_->workers;
}

size_t WorkerPool::max_workers() const { return shared_->max_workers; }

}  // namespace vo
