#pragma once
// Helpers of the platform tests: child processes, recorder scripts, a private X server.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vo::test {

// A child process that is killed and reaped when the object goes.
class Child {
 public:
  Child(const std::string& program, std::vector<std::string> argv);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Writes an executable shell script that records its arguments (one per line, after the
// count) and its standard input into `out`.
void write_recorder(const std::filesystem::path& script, const std::filesystem::path& out);
// Waits up to `max_ms` for `path` to exist and hold a line "END"; returns its text.
std::optional<std::string> wait_for_record(const std::filesystem::path& path, int max_ms = 2000);

// A private Xvfb for the X11 tests, so they never meet other test programs on a shared
// display. Started on first use; DISPLAY of this process names it. Without Xvfb the
// existing DISPLAY is used; none: no display.
const char* x_display();

}  // namespace vo::test
