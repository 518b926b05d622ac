#pragma once
// The one way the program starts other programs: directly, never through a shell, so each
// argument reaches the program exactly as given.
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vo::platform {

struct LaunchOptions {
  // Text for the program's standard input (else it reads /dev/null, unless `keep_stdin`).
  std::optional<std::string> stdin_text;
  bool keep_stdin = false;  // shares this process's standard input
  // In a session of its own, so it outlives this process's session (the updater's relaunch).
  bool new_session = false;
  // Wait for the child on a thread of its own so no zombie is left; off for a process that
  // is about to end anyway.
  bool reap = true;
};

// Starts `argv[0]` (looked up in PATH when it has no "/") and does not wait for it. The
// error is the system's text ("No such file or directory").
std::expected<void, std::string> launch_detached(const std::vector<std::string>& argv, const LaunchOptions& options = {});

}  // namespace vo::platform
