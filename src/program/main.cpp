// The program's entry: the boot log first, then the fault hook, the replay source from
// the environment and the command line, and the run.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "src/app/boot_log.h"
#include "src/program/startup.h"
#include "src/platform/session.h"

int main(int argc, char** argv) {
  using namespace vo::app;
  // Boot lines also go to an attached debugger, as they do from the first line on.
  vo::platform::Desktop* desktop = vo::platform::session_platform().desktop;
  process_boot_log().set_debug_output([desktop](const std::string& text) { desktop->debugger_output(text); });

  init_startup_log();
  log_line("main: start");
  install_panic_hook();

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::optional<std::string> env_replay = vo::platform::system_environment().get("VAELMOR_REPLAY");
  std::optional<std::string> replay = replay_source(args, env_replay);

  log_line("main: calling run()");
  int code = run(replay, args);
  log_line("main: run() returned (app exited)");
  // Only the output streams: standard input may be held by a reader thread of the shell.
  std::fflush(stdout);
  std::fflush(stderr);
  // Detached threads (pollers, workers, watchers) run until the process ends and use
  // process-wide values (compiled patterns, tables, caches). A normal return would destroy
  // those values under them; every log line is already flushed, so end without destructors.
  std::quick_exit(code);
}
