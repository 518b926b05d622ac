/*
 * Keeps a start-up log in several places at once, so that a line survives when some of the folders
 * cannot be written. The candidate paths are computed once and cached; each text is then appended
 * to every candidate by opening, checking, writing and closing the file anew. Fatal errors and
 * panics are logged first and shown to the user after that. The free functions at the end forward
 * to one process-wide log, which the installed hooks also use.
 */
#include "src/app/boot_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include <fmt/format.h>

#include "src/app/data_dirs.h"
#include "src/base/thread.h"
#include "src/base/time_text.h"
#include "src/platform/session.h"

namespace vo::app {
namespace fs = std::filesystem;

namespace {

constexpr const char* kFileName = "startup.log";

// Continues after short writes: if 4 of 10 bytes go out, the next call starts at offset 4 with 6
// left. An interrupted call is repeated, and other errors end it with part of the text possibly
// written.
bool write_all(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Makes `dir` a folder that only we can enter: created with 0700, refused when it is a link
// or belongs to someone else, tightened when it is ours but open to others. Returns an open
// descriptor of the folder, or -1.
int open_private_dir(const fs::path& dir) {
  std::error_code ec;
  if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
  // An existing folder is accepted here because its type and owner are checked on the opened
  // descriptor below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) return -1;
  struct stat st{};
  // The checks and the mode change use the descriptor, so they concern the very folder that was
  // opened, even if the path is renamed meanwhile.
  if (::fstat(dfd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(dfd);
    return -1;
  }
  // Mode 0755 masked with 077 leaves 055, so the folder is tightened; 0700 leaves 0 and needs no
  // change.
  if ((st.st_mode & 077) != 0 && ::fchmod(dfd, 0700) != 0) {
    ::close(dfd);
    return -1;
  }
  return dfd;
}

std::string describe_current_exception() {
  std::exception_ptr ep = std::current_exception();
  if (!ep) return "terminate called without an active exception";
  try {
    // Rethrowing is the way to learn the type of the stored exception; only std::exception offers
    // a text.
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    return fmt::format("uncaught exception on the main thread: {}", e.what());
  } catch (...) {
    return "uncaught exception of unknown type on the main thread";
  }
}

}  // namespace

std::vector<BootCandidate> compute_boot_candidates(const platform::Environment& env) {
  std::vector<BootCandidate> out;
  auto exe = env.executable_path();
  if (exe && exe->has_parent_path()) out.push_back({exe->parent_path() / kFileName, false});

  // The temporary folder is shared between users on Linux: its product folder is private.
  if (auto temp = platform::known_folder(env, platform::KnownFolder::Temp)) {
    fs::path temp_dir = *temp / kProductFolder;
    // Opened only to create or tighten the folder early. The path is listed even if this fails,
    // because each append repeats the check.
    int dfd = open_private_dir(temp_dir);
    if (dfd >= 0) ::close(dfd);
    out.push_back({temp_dir / kFileName, true});
  }

  if (auto local = local_app_data_base(env)) {
    fs::path dir = *local / kProductFolder;
    std::error_code ec;
    fs::create_directories(dir, ec);
    out.push_back({dir / kFileName, false});
  }

  // This relative path follows the current directory and may name the same file as an earlier
  // candidate; the identity check in append_boot_text handles that.
  out.push_back({fs::path(kFileName), false});
  return out;
}

bool append_boot_text(const BootCandidate& candidate, std::string_view text, std::vector<FileIdentity>* written) {
  int fd = -1;
  if (candidate.shared_parent) {
    int dfd = open_private_dir(candidate.path.parent_path());
    if (dfd < 0) return false;
    // Opening relative to the checked descriptor keeps the file in that folder. O_NOFOLLOW refuses
    // a link as the file itself, and O_NONBLOCK keeps a pipe without a reader from hanging
    // start-up.
    fd = ::openat(dfd, candidate.path.filename().c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    ::close(dfd);
  } else {
    std::error_code ec;
    if (candidate.path.has_parent_path()) fs::create_directories(candidate.path.parent_path(), ec);
    fd = ::open(candidate.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
  }
  if (fd < 0) return false;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  FileIdentity id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  // Device and inode show when two paths lead to one file; the second is skipped, so the text is
  // not doubled.
  if (written && std::find(written->begin(), written->end(), id) != written->end()) {
    ::close(fd);
    return false;
  }
  bool ok = write_all(fd, text);
  ::close(fd);
  // Recorded only after a complete write, so after a failure another path to the same file is
  // still tried.
  if (ok && written) written->push_back(id);
  return ok;
}

BootLog::BootLog(BootLogEnv env) : env_(std::move(env)) {
  if (!env_.env) env_.env = &platform::system_environment();
  if (!env_.clock) env_.clock = &system_clock();
}

std::vector<BootCandidate> BootLog::candidates() {
  {
    std::lock_guard lock(candidates_mu_);
    if (candidates_) return *candidates_;
  }
  // Computed outside the lock (it creates folders); the first list stored wins.
  auto computed = compute_boot_candidates(*env_.env);
  // Two threads may both compute the list; the later one drops its own and returns the stored one.
  std::lock_guard lock(candidates_mu_);
  if (!candidates_) candidates_ = std::move(computed);
  return *candidates_;
}

void BootLog::write_to_candidates(std::string_view text) {
  std::vector<FileIdentity> written;
  for (const auto& c : candidates()) append_boot_text(c, text, &written);
}

std::string BootLog::stamp() { return unix_stamp_text(env_.clock->unix_millis()); }

void BootLog::write_header_once() {
  {
    std::lock_guard lock(header_mu_);
    if (header_written_) return;
    // Set before writing, so the header is attempted once, even if no candidate accepts it.
    header_written_ = true;
  }
  write_to_candidates(fmt::format("[{}] BOOT\n", stamp()));
}

void BootLog::line(std::string_view message) {
  write_header_once();
  write_to_candidates(fmt::format("[{}] {}\n", stamp(), message));
  std::function<void(const std::string&)> out;
  {
    std::lock_guard lock(seams_mu_);
    // The hook is copied out and called without the lock, so it may itself log or replace the
    // hook.
    out = env_.debug_output;
  }
  if (out) out(fmt::format("{}: {}", kProductFolder, message));
}

void BootLog::init() {
  write_header_once();
  auto exe = env_.env->executable_path();
  auto cwd = env_.env->current_dir();
  line(fmt::format("init: exe={} cwd={}", exe ? exe->string() : std::string("(unknown exe)"),
                   cwd ? cwd->string() : std::string("(unknown cwd)")));
  // Each target line goes to every candidate, so any one log file names all the others.
  for (const auto& c : candidates()) line(fmt::format("init: log target -> {}", c.path.string()));
}

std::vector<fs::path> BootLog::paths() {
  std::vector<fs::path> out;
  for (auto& c : candidates()) out.push_back(c.path);
  return out;
}

void BootLog::show_fatal_error(std::string_view message) {
  // Logged before the box appears, since the box may block or the process may end while it is
  // open.
  line(message);
  std::string text = fatal_box_text(message, paths());
  std::function<void(const std::string&, const std::string&)> box;
  {
    std::lock_guard lock(seams_mu_);
    box = env_.message_box;
  }
  if (box) {
    box(kFatalTitle, text);
  } else {
    std::fprintf(stderr, "%s\n%s\n", kFatalTitle, text.c_str());
  }
}

void BootLog::panic(std::string_view description) {
  line(fmt::format("panic: {}", description));
  // The description reaches the log twice: on the panic line, and again within the fatal message.
  show_fatal_error(fmt::format("La app falló al iniciar:\n{}", description));
}

void BootLog::set_message_box(std::function<void(const std::string&, const std::string&)> box) {
  std::lock_guard lock(seams_mu_);
  env_.message_box = std::move(box);
}

void BootLog::set_debug_output(std::function<void(const std::string&)> out) {
  std::lock_guard lock(seams_mu_);
  env_.debug_output = std::move(out);
}

std::string fatal_box_text(std::string_view message, const std::vector<fs::path>& paths) {
  std::string joined;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (i) joined += '\n';
    joined += paths[i].string();
  }
  return fmt::format("Vaelmor Corvan Overlay\n\n{}\n\nLogs:\n{}", message, joined);
}

BootLog& process_boot_log() {
  // Never destroyed: faults and late lines from other threads may arrive during exit.
  static BootLog* log = new BootLog();
  return *log;
}

void init_startup_log() { process_boot_log().init(); }
void log_line(std::string_view message) { process_boot_log().line(message); }
std::vector<fs::path> startup_log_paths() { return process_boot_log().paths(); }
void show_fatal_error(std::string_view message) { process_boot_log().show_fatal_error(message); }
void panic_hook(const std::string& description) { process_boot_log().panic(description); }

void install_panic_hook() {
  set_fault_hook([](const std::string& description) { panic_hook(description); });
  std::set_terminate([] {
    panic_hook(describe_current_exception());
    // A terminate handler must not return. _Exit ends the process with code 101 without running
    // static destructors or exit handlers.
    std::_Exit(101);
  });
}

std::optional<std::string> replay_source(const std::vector<std::string>& args,
                                         const std::optional<std::string>& env_value) {
  // The environment value is only the starting point; the last --replay wins. "--replay a --replay
  // b" gives b, while a trailing --replay without a value clears the source, the environment's
  // included.
  std::optional<std::string> source = env_value;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--replay") continue;
    if (i + 1 < args.size()) {
      source = args[i + 1];
      // Skips the value, so a value that is itself "--replay" is not read as another flag.
      ++i;
    } else {
      source.reset();
    }
  }
  return source;
}

}  // namespace vo::app
