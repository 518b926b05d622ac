/*
 * Starts child processes with posix_spawnp and collects their exit codes. Both spawn and
 * launch_detached check the argument list and then go through start, which arranges standard
 * input, starts the child and feeds it any text before handing back its id. That id stays a zombie
 * after the child ends until something waits for it: wait_exit, wait_exit_for or reap_later. In
 * launch_detached this happens only when options.reap is set. A result of -1 covers both a child
 * killed by a signal and a wait that failed.
 */
#include "src/platform/linux/spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include "src/base/thread.h"
#include "src/platform/launch.h"

extern char** environ;

namespace vo::platform::proc {

namespace {

struct StartError {
  bool pipe;  // the input pipe could not be made (else the start failed)
  int code;   // errno
};

// The child's id, or what failed.
std::expected<pid_t, StartError> start(const std::vector<std::string>& argv, const std::optional<std::string>& stdin_text,
                                       bool new_session, bool keep_stdin = false) {
  // These pointers lead into the strings of argv, which must stay unchanged until posix_spawnp
  // returns; the list has to end with a null pointer.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_text) {
    // A socket pair rather than a pipe: writing to a child that already ended must not
    // raise SIGPIPE in this process.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pipe_fds) != 0) {
      // errno is copied before the clean-up call, which could overwrite it.
      StartError e{true, errno};
      posix_spawn_file_actions_destroy(&actions);
      return std::unexpected(e);
    }
    // The duplicate on descriptor 0 loses close-on-exec, while both original ends keep it, so the
    // child holds no copy of the writing end and sees end of input once this process closes it.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
  } else if (!keep_stdin) {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (new_session) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  // The posix_spawn family returns the error number instead of setting errno, so rc is what goes
  // into StartError.
  const int rc = posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (stdin_text) {
    ::close(pipe_fds[0]);
    // The child's end is closed here first, so once the child is gone send fails instead of
    // waiting on a reader that this process itself keeps open.
    if (rc == 0) {
      std::string_view rest = *stdin_text;
      // send may take only part of the text, and it blocks while the socket buffer is full, so a
      // long text holds the caller until the child reads. A child that stops reading early ends
      // the loop, and the start still counts as successful.
      while (!rest.empty()) {
        ssize_t n = ::send(pipe_fds[1], rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        rest.remove_prefix(static_cast<size_t>(n));
      }
    }
    ::close(pipe_fds[1]);
  }
  if (rc != 0) return std::unexpected(StartError{false, rc});
  return pid;
}

}  // namespace

std::expected<pid_t, std::string> spawn(const std::vector<std::string>& argv, const std::optional<std::string>& stdin_text) {
  if (argv.empty() || argv[0].empty()) return std::unexpected("no program to start");
  auto pid = start(argv, stdin_text, false);
  if (!pid && pid.error().pipe) return std::unexpected(std::string("cannot make a pipe: ") + std::strerror(pid.error().code));
  if (!pid) return std::unexpected("cannot start " + argv[0] + ": " + std::strerror(pid.error().code));
  return *pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  // A signal handler can interrupt the wait, which is then repeated; any other failure, such as a
  // child already reaped, gives -1.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<int> wait_exit_for(pid_t pid, std::chrono::milliseconds limit) {
  // A bounded count of short polls: no clock decides, and a child that ended early is seen
  // within one step.
  constexpr std::chrono::milliseconds kStep{10};
  // The poll comes before the limit test, so a limit of 0 still checks once. With 25 ms the child
  // is polled at 0, 10, 20 and 30 ms, and none is returned after the last.
  for (auto waited = std::chrono::milliseconds{0};; waited += kStep) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (r < 0 && errno != EINTR) return -1;
    if (waited >= limit) return std::nullopt;
    std::this_thread::sleep_for(kStep);
  }
}

void reap_later(pid_t pid, std::string what, void (*done)(const std::string& what, int code)) {
  // The thread owns copies of pid, what and done, as this function returns before the child ends.
  const bool started = vo::spawn("reap " + what, [pid, what, done] {
    const int code = wait_exit(pid);
    if (done) done(what, code);
  });
  if (!started) {
    // No thread for waiting: wait here, so no child is left unreaped.
    const int code = wait_exit(pid);
    if (done) done(what, code);
  }
}

bool program_exists(const std::string& program) {
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view rest = path;
  while (true) {
    size_t colon = rest.find(':');
    // Without a colon the count is npos and substr takes the whole remainder, so the last entry is
    // tested before the loop ends. Empty entries are skipped.
    std::string dir(rest.substr(0, colon));
    if (!dir.empty() && ::access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace vo::platform::proc

namespace vo::platform {

std::expected<void, std::string> launch_detached(const std::vector<std::string>& argv, const LaunchOptions& options) {
  if (argv.empty() || argv[0].empty()) return std::unexpected("no program to start");
  auto pid = proc::start(argv, options.stdin_text, options.new_session, options.keep_stdin);
  if (!pid) return std::unexpected(std::string(std::strerror(pid.error().code)));
  if (options.reap) proc::reap_later(*pid, argv[0], nullptr);
  return {};
}

}  // namespace vo::platform
