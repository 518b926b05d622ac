#pragma once
// One command as a subsystem exports it: its name, whether it is synchronous or
// asynchronous, and its wrapper (decode the arguments in the order of the command's
// parameters, the first failure answering its error so the body does not run; call the
// body; encode the answer).
#include <string_view>

#include "src/commands/args.h"
#include "src/commands/reply.h"

namespace vo::commands {

struct Context;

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

// Decodes one parameter into `var`; the first failure answers its error text. The wrapper
// names its command in `kName`.
#define VO_ARG(var, expr)                                            \
  auto var##_decoded = (expr);                                       \
  if (!var##_decoded) return std::unexpected(var##_decoded.error()); \
  auto& var = *var##_decoded;

#define VO_TEXT(var, key) VO_ARG(var, ::vo::commands::arg_text(kName, key, a))
#define VO_OPT_TEXT(var, key) VO_ARG(var, ::vo::commands::arg_opt_text(kName, key, a))
#define VO_FLAG(var, key) VO_ARG(var, ::vo::commands::arg_flag(kName, key, a))
#define VO_NUMBER(var, key) VO_ARG(var, ::vo::commands::arg_number(kName, key, a))
#define VO_JSON(var, key) VO_ARG(var, ::vo::commands::arg_json(kName, key, a))
#define VO_OPT_JSON(var, key) VO_ARG(var, ::vo::commands::arg_opt_json(kName, key, a))
#define VO_POINTS(var, key) VO_ARG(var, ::vo::commands::arg_points(kName, key, a))

}  // namespace vo::commands
