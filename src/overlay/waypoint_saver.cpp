#include "src/overlay/waypoint_saver.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "src/base/log.h"
#include "src/base/thread.h"

namespace vo::overlay {
namespace {
constexpr const char* kTarget = "vaelmor_overlay_lib::store";
}  // namespace

struct WaypointSaver::Shared {
  Shared(WaypointFile f, Snapshot s) : file(std::move(f)), snapshot(std::move(s)) {}

  WaypointFile file;  // used by one write at a time: the thread's, or the caller's under `write_mu`
  Snapshot snapshot;
  std::mutex write_mu;  // writes on the caller's thread

  std::mutex mu;
  std::condition_variable cv;
  uint64_t requested = 0;  // changes asked for
  uint64_t written = 0;    // changes covered by a finished write
  bool threaded = false;
  bool closing = false;
  bool finished = false;   // the thread has ended

  // One write of the list as it stands; a failure is logged (the file stays as it was).
  void write_once() {
    std::expected<void, std::string> r;
    try {
      r = file.save(snapshot());
    } catch (const std::exception& e) {  // nothing may end the saver
      r = std::unexpected(std::string(e.what()));
    }
    if (!r) VO_WARN(kTarget, "saving waypoints failed: {}", r.error());
  }

  void run() {
    std::unique_lock lock(mu);
    for (;;) {
      cv.wait(lock, [&] { return requested > written || closing; });
      if (requested == written) break;  // closing, nothing pending
      const uint64_t target = requested;
      lock.unlock();
      write_once();
      lock.lock();
      written = target;
      cv.notify_all();
    }
    finished = true;
    cv.notify_all();
  }
};

WaypointSaver::WaypointSaver(WaypointFile file, Snapshot snapshot, bool threaded)
    : shared_(std::make_shared<Shared>(std::move(file), std::move(snapshot))) {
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
  if (!shared_->threaded) return;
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
  shared_->write_once();
  std::lock_guard lock(shared_->mu);
  shared_->written = std::max(shared_->written, target);
  shared_->cv.notify_all();
}

bool WaypointSaver::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(shared_->mu);
  const uint64_t target = shared_->requested;
  return shared_->cv.wait_for(lock, timeout, [&] { return shared_->written >= target || shared_->finished; }) &&
         shared_->written >= target;
}

}  // namespace vo::overlay
