#pragma once
// One command of a module as the page calls it: through the module's own entries and the
// clients it provides, over an application of the test's own. Header-only: the support
// library stands on vo_base alone, while every test program that uses this links the
// command kit.
#include <expected>
#include <string>
#include <string_view>

#include "src/commands/context.h"
#include "src/commands/module.h"

namespace vo::test {

inline commands::Reply call_module_command(const commands::Module& module, app::Application& app,
                                           std::string_view name, std::string_view args = "{}") {
  commands::Context ctx{app, module.clients};
  for (const commands::CommandEntry& e : module.commands)
    if (e.name == name) return e.call(ctx, commands::Args::parse(args));
  return std::unexpected(std::string("no such command"));
}

}  // namespace vo::test
