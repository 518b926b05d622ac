#pragma once
// The waypoint saver: a change of the list is made in memory and answered at once; the file
// is written after it, off the caller's thread and outside the list's lock. A write starts as
// soon as it is asked for; changes that arrive while one runs go out together in the next
// (each write takes the list as it stands then, so the latest state wins). The exit paths
// flush it, so no acknowledged change is lost with the process. A write that fails (a full
// disk) leaves the changes pending: they are written again after a growing pause (2 s,
// doubling up to a minute), with the next change, and once more as the saver ends.
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "src/base/clock.h"
#include "src/overlay/waypoints.h"

namespace vo::overlay {

class WaypointSaver {
 public:
  // A copy of the list as it stands; the saver calls it for every write, from its thread.
  using Snapshot = std::function<std::vector<Waypoint>()>;

  // `threaded`: writes on a thread of its own; otherwise every request writes at once on the
  // caller's thread (tests that read the file right after a command). A thread that cannot
  // be started leaves the saver writing on the caller's thread.
  // `clock` times the retries of a failed write.
  WaypointSaver(WaypointFile file, Snapshot snapshot, bool threaded, Clock& clock = system_clock());
  // Writes what is still pending, then ends the thread; the snapshot is never called after.
  ~WaypointSaver();
  WaypointSaver(const WaypointSaver&) = delete;
  WaypointSaver& operator=(const WaypointSaver&) = delete;

  // Asks for a write of the list as it will stand; never waits for one.
  void request();
  // Waits until a write covering every change requested before the call has finished (or
  // failed, when the changes stay pending for a retry), at most `timeout`. True when it did.
  bool flush(std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace vo::overlay
