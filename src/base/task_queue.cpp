/*
 * Runs posted jobs on workers that exist only while there is work. A post queues its job and
 * starts a worker if the limit allows; a worker takes jobs from the front until none is left.
 * Workers share ownership of the state, so they can finish after the queue object is gone.
 */
#include "src/base/task_queue.h"

#include <algorithm>
#include <exception>

#include "src/base/thread.h"

namespace vo {

TaskQueue::TaskQueue(std::string name, size_t max_workers) : shared_(std::make_shared<Shared>()) {
  shared_->name = std::move(name);
  shared_->max_workers = std::max<size_t>(1, max_workers);
}

size_t TaskQueue::max_workers() const { return shared_->max_workers; }

bool TaskQueue::post(std::function<void()> job) {
  {
    std::lock_guard lock(shared_->mu);
    shared_->jobs.push_back(std::move(job));
    if (shared_->workers >= shared_->max_workers) return true;
    // Counted under the lock before the thread exists, so two posts at once cannot both take the
    // last place.
    ++shared_->workers;
  }
  std::shared_ptr<Shared> s = shared_;
  if (spawn(s->name, [s] { work(s); })) return true;
  std::lock_guard lock(shared_->mu);
  --shared_->workers;
  return false;
}

void TaskQueue::work(const std::shared_ptr<Shared>& s) {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(s->mu);
      if (s->jobs.empty()) {
        // The empty check and this count change under one lock: a job posted earlier is seen here,
        // and a later post finds the place free.
        --s->workers;
        return;
      }
      job = std::move(s->jobs.front());
      s->jobs.pop_front();
    }
    // A job's fault ends that job, not the worker the others wait for.
    try {
      job();
    } catch (const std::exception& e) {
      report_fault("thread '" + s->name + "': " + e.what());
    } catch (...) {
      report_fault("thread '" + s->name + "': unknown exception");
    }
  }
}

}  // namespace vo
