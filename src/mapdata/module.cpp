#include "src/mapdata/module.h"

namespace vo::mapdata {

commands::Module module() {
  commands::Module m;
  m.name = "mapdata";
  m.commands = command_entries();
  return m;
}

}  // namespace vo::mapdata
