/*
 * Gives the platform tests child processes, a script that records how it was called, and an X
 * display. Processes are started with posix_spawn, and their owning objects end and reap them. The
 * script and wait_for_record() share a file format: the record counts as complete once its END
 * line is there.
 */
#include "tests/platform/test_helpers.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace vo::test {

// The program and argv[0] are separate, so a test can choose the name a process shows. A failed
// spawn leaves pid_ at -1, which the destructor skips.
Child::Child(const std::string& program, std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
}

Child::~Child() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int st = 0;
    // Reaps the child, which would otherwise stay in the process table as a zombie.
    waitpid(pid_, &st, 0);
  }
}

void write_recorder(const std::filesystem::path& script, const std::filesystem::path& out) {
  std::ofstream f(script);
  f << "#!/bin/sh\n"
    << "out='" << out.string() << "'\n"
    << "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo STDIN; cat; echo; echo END; } > \"$out.part\"\n"
    << "mv \"$out.part\" \"$out\"\n";
  f.close();
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

// Tries every 10 ms and at least once: max_ms 25 gives tries at 0, 10 and 20.
std::optional<std::string> wait_for_record(const std::filesystem::path& path, int max_ms) {
  for (int waited = 0; waited <= max_ms; waited += 10) {
    std::ifstream f(path);
    if (f) {
      std::stringstream ss;
      ss << f.rdbuf();
      if (ss.str().find("\nEND\n") != std::string::npos) return ss.str();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

namespace {

struct Server {
  pid_t pid = -1;
  std::string display;
  ~Server() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int st = 0;
      waitpid(pid, &st, 0);
    }
  }
};

Server* start_xvfb() {
  if (access("/usr/bin/Xvfb", X_OK) != 0) return nullptr;
  int fds[2];
  if (pipe(fds) != 0) return nullptr;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> argv = {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  auto* s = new Server;
  const int rc = posix_spawn(&s->pid, "/usr/bin/Xvfb", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With this copy closed, the read below sees end of file if the server dies without writing its
  // number.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    s->pid = -1;
    delete s;
    return nullptr;
  }
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    delete s;
    return nullptr;
  }
  s->display = ":" + number;
  return s;
}

}  // namespace

// The first call settles the display for the whole run: an own Xvfb, or else the DISPLAY already
// set. The static server is stopped at program exit.
const char* x_display() {
  static std::once_flag once;
  static std::unique_ptr<Server> server;
  static std::string display;
  std::call_once(once, [] {
    server.reset(start_xvfb());
    if (server) {
      display = server->display;
      setenv("DISPLAY", display.c_str(), 1);
    } else if (const char* d = std::getenv("DISPLAY")) {
      display = d;
    }
  });
  return display.empty() ? nullptr : display.c_str();
}

}  // namespace vo::test
