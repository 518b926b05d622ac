/*
 * Takes a call from lookup to answer: invoke finds the entry and picks the thread, run_guarded
 * turns the wrapper's outcome into a Reply, and answer passes that to the responder. The event
 * loop, the lane and the pool share one ctx_, so bodies can overlap. Calls arrive through the
 * shell only after install.
 */
#include "src/commands/dispatcher.h"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "src/base/log.h"
#include "src/commands/table.h"

namespace vo::commands {

namespace {

// Runs the wrapper; an exception becomes an answer instead of a call that never answers.
Reply run_guarded(const CommandEntry& entry, Context& ctx, const Args& args) {
  std::string description;
  try {
    return entry.call(ctx, args);
  } catch (const std::exception& e) {
    description = fmt::format("command {} panicked: {}", entry.name, e.what());
  } catch (...) {
    // A thrown object that is no std::exception carries no text to add.
    description = fmt::format("command {} panicked", entry.name);
  }
  VO_ERROR(kLogTarget, "panic: {}", description);
  return std::unexpected(description);
}

// Without a responder the result is dropped.
void answer(const shell::Invoke& inv, Reply reply) {
  if (!inv.respond) return;
  if (reply) {
    inv.respond(true, std::move(*reply));
  } else {
    inv.respond(false, std::move(reply.error()));
  }
}

}  // namespace

Dispatcher::Dispatcher(app::Application& app, CommandTable table, Clients clients)
    : table_(std::move(table)), ctx_(app, std::move(clients)), pool_("commands-pool", 64), lane_("commands-lane", 1) {}

void Dispatcher::install() {
  ctx_.shell.on_invoke([this](shell::Invoke inv) { invoke(std::move(inv)); });
}

void Dispatcher::invoke(shell::Invoke inv) {
  const CommandEntry* entry = table_.find(inv.command);
  if (!entry) {
    if (inv.respond) inv.respond(false, fmt::format("Command {} not found", inv.command));
    return;
  }
  if (entry->kind == Kind::Sync && !entry->off_loop) {
    Args args = Args::parse(inv.args_json);
    answer(inv, run_guarded(*entry, ctx_, args));
    return;
  }
  // off_loop counts only for Sync entries; an Async one goes to the pool either way.
  WorkerPool& where = entry->kind == Kind::Async ? pool_ : lane_;
  // Copied before `inv` moves into the job, since the refusal below still needs it.
  auto respond = inv.respond;
  bool queued = where.submit([this, entry, inv = std::move(inv)] {
    Args args = Args::parse(inv.args_json);
    answer(inv, run_guarded(*entry, ctx_, args));
  });
  if (!queued && respond) respond(false, fmt::format("command {} could not start: no worker thread", entry->name));
}

bool Dispatcher::wait_idle(std::chrono::milliseconds timeout) {
  // One deadline covers all waits: of 1000 ms, a lane that takes 300 leaves the pool at most 700.
  auto until = std::chrono::steady_clock::now() + timeout;
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  };
  // A lane job may queue nothing on the pool and vice versa; two rounds settle both.
  for (int round = 0; round < 2; ++round) {
    if (!lane_.wait_idle(left()) || !pool_.wait_idle(left())) return false;
  }
  return true;
}

}  // namespace vo::commands
