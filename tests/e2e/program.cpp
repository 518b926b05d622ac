/*
 * Runs the built program as a child process in a throwaway folder tree and talks to it over two
 * pipes. Sandbox makes the folders and maps environment variables to them; Program merges that map
 * into the inherited environment, spawns the child and starts a reader thread that splits its
 * output into lines_. The waiting and counting methods read lines_ under mu_, which the reader
 * also takes to append. Once wait_exit has reaped the child, exit_code_ is kept and the pid is not
 * signalled again.
 */
#include "tests/e2e/program.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/temp_dir.h"

extern char** environ;

namespace vo::e2e {
namespace fs = std::filesystem;

// The path is made absolute because the child changes its folder before the program is executed,
// so a relative path would be looked up from the sandbox's cwd. An empty VO_BINARY_DIR counts as
// unset and gives the current folder.
fs::path program_path() {
  const char* dir = std::getenv("VO_BINARY_DIR");
  return fs::absolute(fs::path(dir && *dir ? dir : ".") / "vaelmor-overlay");
}

Sandbox::Sandbox() {
  char pattern[] = "/tmp/vo_e2e_XXXXXX";
  const char* made = ::mkdtemp(pattern);
  if (!made) throw std::runtime_error("mkdtemp failed");
  root = made;
  for (const char* d : {"appdata", "localappdata", "temp", "home", "config", "data", "runtime", "cwd"})
    fs::create_directories(root / d);
  // The XDG rules want the runtime folder open to its owner alone.
  fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
}

Sandbox::~Sandbox() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(root, ec);
}

std::map<std::string, std::string> Sandbox::env() const {
  return {{"APPDATA", (root / "appdata").string()},      {"LOCALAPPDATA", (root / "localappdata").string()},
          {"TEMP", (root / "temp").string()},            {"TMP", (root / "temp").string()},
          {"HOME", (root / "home").string()},            {"USERPROFILE", (root / "home").string()},
          {"XDG_CONFIG_HOME", (root / "config").string()}, {"XDG_DATA_HOME", (root / "data").string()},
          {"XDG_RUNTIME_DIR", (root / "runtime").string()}};
}

Program::Program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                 const fs::path& cwd) {
  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps the parent's pipe ends out of the child. If it inherited the write end of
  // its own input, close_input would never give it an end of file. The copies that dup2 makes on
  // 0, 1 and 2 stay open.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  // The child's environment: ours, minus the per-user places, plus the sandbox's.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    // Splits at the first '=', so "A=b=c" gives A the value "b=c".
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env) {
    if (v == kUnset) vars.erase(k);
    else vars[k] = v;
  }
  std::vector<std::string> env_text;
  for (const auto& [k, v] : vars) env_text.push_back(k + "=" + v);
  // Pointers are taken only after env_text is complete, because a later push_back could move the
  // strings and leave them dangling. argv below follows the same order.
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_text = {program_path().string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  // Standard error shares the pipe with standard output, so log lines and protocol lines land in
  // the same list.
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 2);
  posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // The destructor does not run when a constructor throws, so the parent's ends are closed here.
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    throw std::runtime_error("cannot start " + argv_text[0]);
  }
  in_ = in_pipe[1];
  out_ = out_pipe[0];
  reader_ = std::thread([this] {
    // Holds an unfinished line between reads: "ab\ncd" followed by "e\n" yields "ab" and "cde".
    std::string pending;
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, static_cast<size_t>(n));
      size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        std::lock_guard lock(mu_);
        lines_.push_back(pending.substr(0, nl));
        pending.erase(0, nl + 1);
        cv_.notify_all();
      }
    }
    std::lock_guard lock(mu_);
    // Text after the last newline still counts as a line once the stream ends.
    if (!pending.empty()) lines_.push_back(pending);
    cv_.notify_all();
  });
}

Program::~Program() {
  // The child is killed before the join because the reader stops only when the pipe has no writer
  // left. out_ is closed after the join, so the reader cannot read from a descriptor number that
  // has been reused.
  if (!exit_code_) {
    ::kill(pid_, SIGKILL);
    wait_exit(std::chrono::seconds(10));
  }
  close_input();
  if (reader_.joinable()) reader_.join();
  if (out_ >= 0) ::close(out_);
}

void Program::send(const std::string& line) {
  std::string text = line + "\n";
  // Blocks while the pipe is full, so a line larger than the pipe goes out as fast as the child
  // reads it.
  if (in_ >= 0) (void)!::write(in_, text.data(), text.size());
}

void Program::close_input() {
  if (in_ >= 0) ::close(in_);
  // Makes a second call, such as the destructor's, do nothing.
  in_ = -1;
}

std::optional<std::string> Program::wait_for(const std::string& text, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // Starts at the first line collected, so output from before the call also matches, and a
  // repeated call with the same text returns the same line.
  size_t seen = 0;
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (; seen < lines_.size(); ++seen)
      if (lines_[seen].find(text) != std::string::npos) return lines_[seen];
    if (cv_.wait_until(lock, until) == std::cv_status::timeout) {
      // A line may have arrived between the deadline and getting the lock back, so the rest is
      // searched once more.
      for (; seen < lines_.size(); ++seen)
        if (lines_[seen].find(text) != std::string::npos) return lines_[seen];
      return std::nullopt;
    }
  }
}

std::vector<std::string> Program::lines() {
  std::lock_guard lock(mu_);
  return lines_;
}

size_t Program::count(const std::string& text) {
  size_t n = 0;
  // Works on a snapshot and counts matching lines, not occurrences within a line.
  for (const auto& l : lines())
    if (l.find(text) != std::string::npos) ++n;
  return n;
}

std::optional<int> Program::wait_exit(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // A child can be reaped only once, so the result is stored for later calls. Exit code 1
      // gives 1; death by SIGKILL gives -9.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      return exit_code_;
    }
    // Checked after waitpid, so a zero timeout still polls once.
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Program::signal(int sig) {
  // After reaping, the system may give the pid to another process.
  if (!exit_code_) ::kill(pid_, sig);
}

std::map<std::string, std::string> headless_env(const Sandbox& box) {
  auto env = box.env();
  env["DISPLAY"] = kUnset;
  env["WAYLAND_DISPLAY"] = kUnset;
  env["VAELMOR_REPLAY"] = kUnset;
  env["VAELMOR_UPDATE_URL"] = "off";
  return env;
}

std::vector<std::string> boot_lines(const Sandbox& box) {
  std::vector<std::string> out;
  for (const auto& line : test::split_lines(read_text(box.boot_log()))) {
    // "[12:00] setup: begin" becomes "setup: begin"; lines without such a prefix are dropped.
    auto close = line.find("] ");
    if (line.starts_with("[") && close != std::string::npos) out.push_back(line.substr(close + 2));
  }
  return out;
}

bool boot_has(const Sandbox& box, const std::string& line) {
  auto lines = boot_lines(box);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string read_text(const fs::path& path) { return test::read_file(path); }

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A last try catches a condition that came true during the final sleep.
  return done();
}

nlohmann::json invoke_from(Program& p, int id, const std::string& command, const std::string& args_json,
                           const std::string& window) {
  // command and window are quoted as JSON strings, but args_json is pasted in as it is and must
  // already be valid JSON.
  p.send(fmt::format(R"({{"id":{},"invoke":{},"window":{},"args":{}}})", id, json::write(json::Value(command)),
                     json::write(json::Value(window)), args_json));
  // The comma keeps id 1 from matching the answer to id 12. Use each id once per Program, since
  // the search starts at the oldest line and would find the earlier answer.
  auto line = p.wait_for(fmt::format(R"({{"id":{},)", id), std::chrono::seconds(30));
  if (!line) return nullptr;
  return json::parse(*line).value_or(nullptr);
}

}  // namespace vo::e2e
