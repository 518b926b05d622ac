// A later launch in a process of its own, for the single-instance tests: claims the
// program's instance socket (in $XDG_RUNTIME_DIR) with its arguments through the headless
// shell, takes the data lock named by VO_INSTANCE_LOCK when set (as the program does), and
// ends at once. Exit code 0: it became the first instance; 3: a running instance took the
// arguments; 2: the claim failed (the reason on standard error); 4: it could not hand over
// and another instance holds the data lock.
#include <cstdlib>
#include <iostream>

#include "src/shell/headless/headless_shell.h"

int main(int argc, char** argv) {
  vo::shell::HeadlessOptions o;
  o.write_line = [](const std::string& line) { std::cout << line << '\n'; };
  vo::shell::HeadlessShell shell(std::move(o));
  auto claimed = shell.claim_single_instance(std::vector<std::string>(argv + 1, argv + argc));
  if (claimed && !*claimed) return 3;
  if (const char* lock = std::getenv("VO_INSTANCE_LOCK"); lock && *lock) {
    if (auto held = shell.lock_instance_data(lock); !held) {
      std::cerr << held.error() << '\n';
      return 4;
    }
  }
  if (!claimed) {
    std::cerr << claimed.error() << '\n';
    return 2;
  }
  return 0;
}
