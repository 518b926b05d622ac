#pragma once
// Starting helper programs without a shell: the arguments reach the program exactly as
// given, one argument each.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace vo::platform::proc {

// Starts `argv[0]` (looked up in PATH when it has no "/"), its standard input reading
// `stdin_text` when given (else /dev/null). Returns the child's id.
std::expected<pid_t, std::string> spawn(const std::vector<std::string>& argv,
                                        const std::optional<std::string>& stdin_text = std::nullopt);
// Waits for the child; its exit code, or -1 when it did not exit normally.
int wait_exit(pid_t pid);
// Waits at most `limit` for the child: its exit code (-1 when it did not exit normally), or
// none while it still runs, and then it is left unreaped.
std::optional<int> wait_exit_for(pid_t pid, std::chrono::milliseconds limit);
// Waits for the child on a thread of its own and calls `done` with its exit code there.
void reap_later(pid_t pid, std::string what, void (*done)(const std::string& what, int code));
// Whether `program` can be found (as a path, or in PATH).
bool program_exists(const std::string& program);

}  // namespace vo::platform::proc
