#pragma once
// Files of the wrong kind in place of a stored file: a FIFO nobody writes to and a link to
// /dev/zero. A read that waits on such a FIFO is released when the time is up (a writer
// opens and closes it), so a test that finds a hang fails instead of hanging.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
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

// Runs `work` and waits up to `limit`; false when it had not finished by then. Work blocked
// on one of `fifos` is then let go so it can end: a reader by a writer that opens and
// closes, a writer by a reader that drains what it writes. Work that still has not ended a
// few seconds later ends the test program, so a hang fails in seconds, not at CTest's
// time-out.
inline bool finishes_within(const std::function<void()>& work, std::chrono::milliseconds limit,
                            const std::vector<std::filesystem::path>& fifos) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  std::thread runner([&work, done] {
    work();
    done->set_value();
  });
  bool in_time = finished.wait_for(limit) == std::future_status::ready;
  std::vector<int> drains;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() > give_up) {
      std::fprintf(stderr, "the work under test is still blocked after its FIFOs were released; ending the test\n");
      std::fflush(nullptr);
      std::_Exit(1);
    }
    for (const auto& f : fifos) {
      int reader = ::open(f.c_str(), O_RDONLY | O_NONBLOCK);
      if (reader >= 0) drains.push_back(reader);
      int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    char sink[4096];
    for (int fd : drains)
      while (::read(fd, sink, sizeof sink) > 0) {
      }
  }
  runner.join();
  for (int fd : drains) ::close(fd);
  return in_time;
}

}  // namespace vo::test
