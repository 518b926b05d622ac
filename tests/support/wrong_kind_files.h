#pragma once
// Files of the wrong kind in place of a stored file: a FIFO nobody writes to and a link to
// /dev/zero. A read that waits on such a FIFO is released when the time is up (a writer
// opens and closes it), so a test that finds a hang fails instead of hanging.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace vo::test {

enum class WrongKind { Fifo, DevZeroLink };

inline const char* wrong_kind_name(WrongKind k) { return k == WrongKind::Fifo ? "a FIFO" : "a link to /dev/zero"; }

inline void make_wrong_kind(const std::filesystem::path& path, WrongKind kind) {
  std::filesystem::create_directories(path.parent_path());
  if (kind == WrongKind::Fifo) {
    ::mkfifo(path.c_str(), 0600);
  } else {
    std::filesystem::create_symlink("/dev/zero", path);
  }
}

// Runs `work` and waits up to `limit`; false when it had not finished by then. Readers
// blocked on one of `fifos` are then let go so the work can end.
inline bool finishes_within(const std::function<void()>& work, std::chrono::milliseconds limit,
                            const std::vector<std::filesystem::path>& fifos) {
  std::promise<void> done;
  auto finished = done.get_future();
  std::thread runner([&] {
    work();
    done.set_value();
  });
  bool in_time = finished.wait_for(limit) == std::future_status::ready;
  while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    for (const auto& f : fifos) {
      int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  }
  runner.join();
  return in_time;
}

}  // namespace vo::test
