/*
 * Lets a running instance take over later launches through a Unix socket, and holds a file lock on
 * the data folder. `claim` first offers its launch to a listener at the path; only when nobody
 * listens does it bind there and start the thread that runs `serve`. A launch travels as one line
 * of JSON and is answered with the line "ok"; each accepted connection gets its own thread in
 * `serve_one`. `stop` ends the listening thread, waits for launches in progress, then gives up the
 * lock and the socket.
 */
#include "src/shell/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "src/base/json.h"
#include "src/base/log.h"
#include "src/base/thread.h"
#include "src/platform/utf8.h"

namespace vo::shell {
namespace {

constexpr const char* kLogTarget = "vaelmor_overlay_lib::shell";
// 1,048,576 bytes: `read_line` gives up once that many have come without a line feed.
constexpr size_t kMaxLaunch = 1 << 20;

// The kernel supplies the peer's credentials, not the peer itself. When they cannot be read, the
// answer is false.
bool same_user(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

bool fill_address(const std::filesystem::path& p, sockaddr_un& addr) {
  std::string s = p.string();
  // The terminating zero needs room too: with the 108 bytes Linux gives `sun_path`, 107 characters
  // fit and 108 do not.
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

// A later launch has this long to send its whole message: a client that drips bytes cannot
// hold its connection, and it never holds up another (each is served on its own).
constexpr auto kLaunchTime = std::chrono::seconds(2);
// Launches served at the same time; more are refused at once.
constexpr int kMaxServing = 16;

// Reads until a line feed, the end, or `timeout_ms` in all runs out.
std::optional<std::string> read_line(int fd, int timeout_ms) {
  std::string out;
  char buf[4096];
  // The deadline is fixed once and each poll waits only for the rest: with 2000 ms allowed and 500
  // ms gone, the next poll gets 1500 ms.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (out.size() < kMaxLaunch) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A peer that closes without a line feed still yields what it sent; `decode_launch` then
    // judges whether that is a whole message.
    if (n <= 0) return out.empty() ? std::nullopt : std::optional(out);
    out.append(buf, static_cast<size_t>(n));
    if (auto nl = out.find('\n'); nl != std::string::npos) return out.substr(0, nl);
  }
  return std::nullopt;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    // Without MSG_NOSIGNAL, a peer that has already closed would raise SIGPIPE, which by default
    // ends the process.
    ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// 1: handed over; 0: nobody listens; -1: error (text in `error`).
int try_hand_over(const std::filesystem::path& socket_path, const Launch& launch, std::string& error) {
  sockaddr_un addr{};
  if (!fill_address(socket_path, addr)) {
    error = "the instance socket path is too long";
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    // Saved first, because `close` may change `errno`.
    int e = errno;
    ::close(fd);
    // No socket file, or a file that no process listens on: the caller may claim the path.
    if (e == ENOENT || e == ECONNREFUSED) return 0;
    error = fmt::format("cannot reach the running instance: {}", std::strerror(e));
    return -1;
  }
  // Checked before anything is written, so the arguments and working folder go only to a process
  // of this user.
  if (!same_user(fd)) {
    ::close(fd);
    error = "the instance socket belongs to another user";
    return -1;
  }
  bool ok = write_all(fd, encode_launch(launch) + "\n");
  // Longer than the `kLaunchTime` the listener spends reading; the answer comes before its handler
  // runs, so a slow handler does not use up this time.
  auto ack = ok ? read_line(fd, 5000) : std::nullopt;
  ::close(fd);
  if (!ack || *ack != "ok") {
    error = "the running instance did not take the launch";
    return -1;
  }
  return 1;
}

}  // namespace

std::string encode_launch(const Launch& launch) {
  json::Value v = {{"args", launch.args}, {"cwd", launch.cwd}};
  // The line feed ends the message, so the written JSON must contain no raw one; inside strings
  // JSON requires it to be escaped.
  return json::write(v);
}

std::optional<Launch> decode_launch(std::string_view text) {
  // An argument may be any bytes (a file name in another encoding): what is not UTF-8 reads
  // as U+FFFD, which is also what the deep-link check then sees.
  auto v = json::parse(platform::sanitize_utf8(text));
  if (!v || !v->is_object()) return std::nullopt;
  auto a = v->find("args");
  auto c = v->find("cwd");
  if (a == v->end() || !a->is_array() || c == v->end() || !c->is_string()) return std::nullopt;
  Launch l;
  for (const auto& x : *a) {
    // One argument that is not a string rejects the whole launch, rather than passing on a
    // shortened list.
    if (!x.is_string()) return std::nullopt;
    l.args.push_back(x.get<std::string>());
  }
  l.cwd = c->get<std::string>();
  return l;
}

std::expected<std::filesystem::path, std::string> instance_socket_path(std::string_view identifier) {
  std::string name = std::string(identifier) + ".sock";
  if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt) return std::filesystem::path(rt) / name;
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec) / fmt::format("vaelmor-overlay-{}", getuid());
  // A folder that already exists is accepted here, so the check below has to establish what it is.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(fmt::format("cannot create {}", dir.string()));
  struct stat st{};
  // `lstat` does not follow a symbolic link, so a link fails the directory test. Any group or
  // other permission fails as well: 0750 & 077 leaves 050, while 0700 leaves 0.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
    return std::unexpected(fmt::format("{} is not a private folder of this user", dir.string()));
  return dir / name;
}

// `serve` uses this object's members, so its thread must end before they are destroyed.
InstanceListener::~InstanceListener() { stop(); }

std::expected<bool, std::string> InstanceListener::claim(const std::filesystem::path& socket_path, const Launch& launch,
                                                         std::function<void(Launch)> on_launch) {
  // The second attempt serves a lost race: when `bind` finds the path taken, the loop goes back to
  // hand the launch to the winner.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string error;
    int handed = try_hand_over(socket_path, launch, error);
    if (handed == 1) return false;
    if (handed < 0) return std::unexpected(error);
    // Nobody listens: a socket file left by a crashed run of this user may be removed.
    struct stat st{};
    if (lstat(socket_path.c_str(), &st) == 0) {
      if (!S_ISSOCK(st.st_mode) || st.st_uid != getuid())
        return std::unexpected(fmt::format("{} is in the way", socket_path.string()));
      ::unlink(socket_path.c_str());
    }
    sockaddr_un addr{};
    // The result needs no check: `try_hand_over` has already returned -1 for a path that does not
    // fit.
    fill_address(socket_path, addr);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(std::strerror(errno));
    // The socket file is created with no access for group or others. The mask belongs to the whole
    // process, so it is put back right after `bind`.
    mode_t old = umask(077);
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    umask(old);
    if (rc != 0) {
      int e = errno;
      ::close(fd);
      if (e == EADDRINUSE) continue;  // another launch won the race: hand over to it
      return std::unexpected(fmt::format("cannot bind {}: {}", socket_path.string(), std::strerror(e)));
    }
    if (listen(fd, 8) != 0 || pipe2(wake_, O_CLOEXEC) != 0) {
      ::close(fd);
      return std::unexpected(std::strerror(errno));
    }
    // Set before the thread starts, because `serve` reads them from its first step.
    fd_ = fd;
    path_ = socket_path;
    on_launch_ = std::move(on_launch);
    if (!thread_.start("single-instance", [this] { serve(); })) {
      ::close(fd);
      ::unlink(socket_path.c_str());
      fd_ = -1;
      return std::unexpected("cannot start the single-instance thread");
    }
    return true;
  }
  return std::unexpected("cannot claim the instance socket");
}

void InstanceListener::serve() {
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Tested before accepting, so waiting connections cannot delay `stop`.
    if (p[1].revents) return;
    int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      // Out of descriptors or memory, the connection stays pending and `poll` would return at
      // once; the pause keeps the loop from spinning.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) ::usleep(100'000);
      continue;
    }
    if (!same_user(c)) {
      VO_WARN(kLogTarget, "single instance: refused a connection from another user");
      ::close(c);
      continue;
    }
    {
      std::lock_guard lock(serving_mu_);
      if (serving_ >= kMaxServing) {
        ::close(c);
        continue;
      }
      // Counted before the thread exists, so `stop` cannot see zero while a launch is about to be
      // served.
      ++serving_;
    }
    bool started = spawn("instance-launch", [this, c] {
      serve_one(c);
      std::lock_guard lock(serving_mu_);
      --serving_;
      // Notified with the lock still held: `stop` cannot return, and the object cannot go away,
      // until this call is done.
      serving_cv_.notify_all();
    });
    if (!started) {
      ::close(c);
      std::lock_guard lock(serving_mu_);
      // No notify is needed, as `stop` looks at the count only after joining this thread.
      --serving_;
    }
  }
}

void InstanceListener::serve_one(int c) {
  auto line = read_line(c, static_cast<int>(std::chrono::milliseconds(kLaunchTime).count()));
  auto launch = line ? decode_launch(*line) : std::nullopt;
  if (launch) {
    // Answered before the handler runs, so the later launch can end without waiting for it.
    write_all(c, "ok\n");
    try {
      // The handler must not call `stop`, which would wait for this very launch to finish. An
      // exception that escaped from here would skip the `--serving_` in `serve`.
      if (on_launch_) on_launch_(std::move(*launch));
    } catch (const std::exception& e) {
      VO_ERROR(kLogTarget, "single instance handler failed: {}", e.what());
    }
  } else {
    VO_WARN(kLogTarget, "single instance: ignored a malformed or incomplete launch message");
  }
  ::close(c);
}

std::expected<void, std::string> InstanceListener::hold_data_lock(const std::filesystem::path& file) {
  std::lock_guard lock(stop_mu_);
  // A lock already held counts as success, whichever file is named.
  if (lock_fd_ >= 0) return {};
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  // Close-on-exec: a program this one starts (an installed update) must not inherit the lock.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return std::unexpected(fmt::format("cannot open {}: {}", file.string(), std::strerror(errno)));
  // The kernel drops the lock when the descriptor closes, also after a crash, so a leftover file
  // blocks nobody. LOCK_NB reports a holder at once instead of waiting for it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int e = errno;
    ::close(fd);
    if (e == EWOULDBLOCK)
      return std::unexpected(fmt::format(
          "another instance of the program is running on the data folder {} and did not take this launch",
          file.parent_path().string()));
    return std::unexpected(fmt::format("cannot lock {}: {}", file.string(), std::strerror(e)));
  }
  lock_fd_ = fd;
  return {};
}

// The order matters: the thread is joined before `fd_` and the pipe it polls are closed. Each
// descriptor is set to -1 once closed, so a second call, such as the destructor's, closes nothing
// twice.
void InstanceListener::stop() {
  std::lock_guard lock(stop_mu_);
  if (thread_.joinable()) {
    (void)!write(wake_[1], "x", 1);
    thread_.join();
  }
  {
    // Launches still being read end within their time-out.
    std::unique_lock serving(serving_mu_);
    // The wait also covers a handler that is still running, which has no time limit here.
    serving_cv_.wait(serving, [this] { return serving_ == 0; });
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);  // the lock goes with its descriptor
    lock_fd_ = -1;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(path_.c_str());
    fd_ = -1;
  }
  for (int& w : wake_)
    if (w >= 0) {
      ::close(w);
      w = -1;
    }
}

}  // namespace vo::shell
