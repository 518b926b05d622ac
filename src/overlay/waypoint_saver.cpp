#include "src/overlay/waypoint_saver.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "src/base/log.h"
#include "src/base/retry_delay.h"
#include "src/base/thread.h"

namespace vo::overlay {
namespace {
constexpr const char* kTarget = "vaelmor_overlay_lib::store";
// How often a saver waiting to retry a failed write looks at the clock.
constexpr std::chrono::milliseconds kRetryLook{100};
}  // namespace

struct WaypointSaver::Shared {
  Shared(WaypointFile f, Snapshot s, Clock& c) : file(std::move(f)), snapshot(std::move(s)), clock(c) {}

  WaypointFile file;  // used by one write at a time: the thread's, or the caller's under `write_mu`
  Snapshot snapshot;
  Clock& clock;
  std::mutex write_mu;  // writes on the caller's thread

  std::mutex mu;
  std::condition_variable cv;
  uint64_t requested = 0;  // changes asked for
  uint64_t attempted = 0;  // changes covered by a finished write, whether it succeeded or not
  uint64_t written = 0;    // changes covered by a write that succeeded
  int failures = 0;        // failed writes in a row
  double retry_at = 0;     // clock time of the next try after a failure
  bool threaded = false;
  bool closing = false;
  bool finished = false;   // the thread has ended

  // One write of the list as it stands; a failure is logged (the file stays as it was).
  bool write_once() {
    std::expected<void, std::string> r;
    try {
      r = file.save(snapshot());
    } catch (const std::exception& e) {  // nothing may end the saver
      r = std::unexpected(std::string(e.what()));
    }
    if (!r) VO_WARN(kTarget, "saving waypoints failed: {}", r.error());
    return r.has_value();
  }

  // Records the outcome of a write that covered the changes up to `target` (`mu` held). A
  // failed one leaves them pending for a retry after a growing pause.
  void finished_write(uint64_t target, bool ok) {
    attempted = std::max(attempted, target);
    if (ok) {
      written = std::max(written, target);
      failures = 0;
    } else {
      ++failures;
      retry_at = clock.monotonic_seconds() + retry_delay_seconds(failures);
    }
    cv.notify_all();
  }

  bool work_ready() {
    if (closing || requested > attempted) return true;
    return written < requested && clock.monotonic_seconds() >= retry_at;
  }

  void run() {
    std::unique_lock lock(mu);
    for (;;) {
      while (!work_ready()) {
        // While a failed write waits for its retry the clock decides; look at it now and then.
        if (written < requested) cv.wait_for(lock, kRetryLook);
        else cv.wait(lock);
      }
      if (written >= requested) break;  // closing, nothing pending
      const uint64_t target = requested;
      lock.unlock();
      bool ok = write_once();
      lock.lock();
      finished_write(target, ok);
      // On the way out the pending changes get one more try, not a retry loop.
      if (closing && target == requested) break;
    }
    finished = true;
    cv.notify_all();
  }
};

WaypointSaver::WaypointSaver(WaypointFile file, Snapshot snapshot, bool threaded, Clock& clock)
    : shared_(std::make_shared<Shared>(std::move(file), std::move(snapshot), clock)) {
  if (!threaded) return;
  shared_->threaded = true;
  std::shared_ptr<Shared> s = shared_;
  if (!spawn("waypoint-saver", [s] { s->run(); })) {
    VO_WARN(kTarget, "waypoint saver thread not started; saving on the caller's thread");
    shared_->threaded = false;
  }
}

WaypointSaver::~WaypointSaver() {
  std::unique_lock lock(shared_->mu);
  if (!shared_->threaded) {
    // Changes whose write failed get one more try on the way out.
    if (shared_->written < shared_->requested) {
      lock.unlock();
      std::lock_guard write_lock(shared_->write_mu);
      (void)shared_->write_once();
    }
    return;
  }
  shared_->closing = true;
  shared_->cv.notify_all();
  shared_->cv.wait(lock, [&] { return shared_->finished; });
}

void WaypointSaver::request() {
  uint64_t target = 0;
  {
    std::lock_guard lock(shared_->mu);
    target = ++shared_->requested;
    if (shared_->threaded) {
      shared_->cv.notify_all();
      return;
    }
  }
  std::lock_guard write_lock(shared_->write_mu);
  bool ok = shared_->write_once();
  std::lock_guard lock(shared_->mu);
  shared_->finished_write(target, ok);
}

bool WaypointSaver::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(shared_->mu);
  const uint64_t target = shared_->requested;
  if (shared_->written < target && shared_->attempted >= target) {
    // Changes whose write failed: a flush (the way out) tries them again now.
    shared_->attempted = shared_->written;
    if (shared_->threaded) {
      shared_->cv.notify_all();
    } else {
      lock.unlock();
      std::lock_guard write_lock(shared_->write_mu);
      bool ok = shared_->write_once();
      lock.lock();
      shared_->finished_write(target, ok);
    }
  }
  return shared_->cv.wait_for(lock, timeout, [&] { return shared_->attempted >= target || shared_->finished; }) &&
         shared_->attempted >= target;
}

}  // namespace vo::overlay
