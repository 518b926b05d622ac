#pragma once
// The built program as a child process: its own environment, standard input written line by
// line, standard output collected line by line, and its exit code.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/base/json.h"

namespace vo::e2e {

// The program file: VO_BINARY_DIR/vaelmor-overlay.
std::filesystem::path program_path();

// Temporary folders standing in for every per-user place the program touches.
struct Sandbox {
  Sandbox();
  ~Sandbox();
  std::filesystem::path root;
  std::map<std::string, std::string> env() const;  // APPDATA, LOCALAPPDATA, TEMP, HOME, XDG_*
  std::filesystem::path roaming() const { return root / "appdata" / "VaelmorCorvanOverlay"; }
  std::filesystem::path local() const { return root / "localappdata" / "VaelmorCorvanOverlay"; }
  std::filesystem::path boot_log() const { return root / "temp" / "VaelmorCorvanOverlay" / "startup.log"; }
};

// An environment value that removes the variable from the child's environment.
inline const std::string kUnset = "\x01unset";

class Program {
 public:
  Program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
          const std::filesystem::path& cwd);
  ~Program();  // kills the child when it still runs
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  void send(const std::string& line);
  void close_input();
  // Waits until a line of standard output contains `text`; the line, or none on time-out.
  std::optional<std::string> wait_for(const std::string& text, std::chrono::milliseconds timeout);
  std::vector<std::string> lines();
  size_t count(const std::string& text);
  // The exit code, or none when the child still runs after `timeout` (or died by a signal: -signal).
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  void signal(int sig);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::optional<int> exit_code_;
};

// How long a start-up may take: sanitizer builds start slowly.
inline constexpr std::chrono::seconds kStart{60};

// The sandbox's environment for the headless road: no display (no clipboard, no desktop),
// no replay file, no update check.
std::map<std::string, std::string> headless_env(const Sandbox& box);
// The lines of the boot log, without their time stamps.
std::vector<std::string> boot_lines(const Sandbox& box);
bool boot_has(const Sandbox& box, const std::string& line);

std::string read_text(const std::filesystem::path& path);
// Invokes `command` from the page of `window` and waits (30 s) for its answer line, parsed;
// null when none came.
nlohmann::json invoke_from(Program& p, int id, const std::string& command, const std::string& args_json = "{}",
                           const std::string& window = "main");
// Polls `done` every 20 ms until it holds or `timeout` passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout);

}  // namespace vo::e2e
