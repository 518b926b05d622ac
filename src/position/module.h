#pragma once
// The position as the pages ask for it: the current position, typed coordinates resolved to a
// map position, and a map pixel turned back into world centimetres.
#include "src/commands/module.h"

namespace vo::position {

commands::Module module();

}  // namespace vo::position
