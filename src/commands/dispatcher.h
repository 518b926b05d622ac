#pragma once
// The one invoke handler of the window shell. It looks the command up, runs synchronous
// commands on the calling (event-loop) thread, slow synchronous ones on a serial lane, and
// asynchronous ones on the blocking pool, and answers every call exactly once: the result
// as JSON text, or the error text unchanged. An unknown name is answered
// "Command {name} not found".
//
// A body that fails unexpectedly (throws) is logged as "panic: {}" and answered with an
// error text, so the page's promise never hangs. Argument objects are never logged.
#include <chrono>

#include "src/commands/context.h"
#include "src/base/worker_pool.h"
#include "src/commands/clients.h"
#include "src/commands/table.h"
#include "src/shell/shell.h"

namespace vo::commands {

class Dispatcher {
 public:
  Dispatcher(app::Application& app, CommandTable table, Clients clients);
  // Waits for the lane and the pool to finish what they hold.
  ~Dispatcher() = default;
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Registers `invoke` with the shell (Shell::on_invoke). The dispatcher must outlive the shell's use of it.
  void install();

  void invoke(shell::Invoke inv);

  // Waits until the lane and the pool are idle (tests, shutdown); false on time-out.
  bool wait_idle(std::chrono::milliseconds timeout);

  Context& context() { return ctx_; }
  const CommandTable& table() const { return table_; }

 private:
  CommandTable table_;
  Context ctx_;
  WorkerPool pool_;  // destroyed before ctx_: running jobs still reach it
  WorkerPool lane_;
};

}  // namespace vo::commands
