#pragma once
// The map room of this run: its record and presence throttle, reaching the window shell for
// its events, the application state for the calibration and the last position, and the
// platform client for the stored token and the platform's address.
#include <memory>

#include "src/app/app_state.h"
#include "src/kestrova/running.h"
#include "src/maproom/running.h"
#include "src/shell/shell.h"

namespace vo::program {

maproom::RoomEnv room_env(shell::Shell& shell, app::AppState& state, std::shared_ptr<kestrova::PlatformClient> platform);

std::shared_ptr<maproom::RoomClient> open_room_client(shell::Shell& shell, app::AppState& state,
                                                      std::shared_ptr<kestrova::PlatformClient> platform);

// The map room's maker: one room for the process over the opened platform client, with its
// presence sink and push-to-talk thread (no platform client: the room's idle form).
commands::ModuleMaker room_maker();

}  // namespace vo::program
