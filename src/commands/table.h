#pragma once
// The fixed table of the frontend's 83 commands. Each entry names the command, says whether
// it is synchronous or asynchronous, and holds its wrapper: decode the arguments in the
// order of the command's parameters (the first failure answers its error and the body does
// not run), call the body, encode the answer.
#include <cstddef>
#include <span>
#include <string_view>

#include "src/commands/args.h"
#include "src/commands/context.h"
#include "src/commands/reply.h"

namespace vo::commands {

enum class Kind {
  Sync,   // answered before the handler returns (or, with `off_loop`, on the serial lane)
  Async,  // decoded and run on the blocking pool; answers arrive as they finish
};

struct CommandEntry {
  std::string_view name;
  Kind kind;
  // Synchronous bodies that can wait for seconds (network, another thread): they run on a
  // serial lane off the event loop, one after another in call order.
  bool off_loop;
  Reply (*call)(Context& ctx, const Args& args);
};

// Exact, case-sensitive, whole-name match; nothing is allocated.
const CommandEntry* find_command(std::string_view name);

std::span<const CommandEntry> command_table();

}  // namespace vo::commands
