/*
 * Joins the map room to the rest of the program through a RoomEnv of callbacks. make_room looks
 * for the opened platform client, builds one RoomClient over it and adds the push-to-talk thread
 * to its module. The callbacks reach the shell and the application state by bare pointer, so both
 * must outlive the client.
 */
#include "src/program/room.h"

#include <utility>

#include "src/base/random.h"
#include "src/kestrova/token_store.h"
#include "src/maproom/push_to_talk.h"

namespace vo::program {

maproom::RoomEnv room_env(shell::Shell& shell, app::AppState& state, std::shared_ptr<kestrova::PlatformClient> platform) {
  maproom::RoomEnv env;
  shell::Shell* sh = &shell;
  env.emit = [sh](std::string_view event, const std::string& payload) {
    (void)sh->emit(std::string(event), payload);  // a refused emission is ignored
  };
  app::AppState* st = &state;
  env.calibration = [st] { return app::current_calibration(*st); };
  // The session belongs to platform, so the closures below capture platform too and keep it alive;
  // token_saved is a bare pointer that relies on them. platform must not be null here.
  kestrova::Session* session = platform->session.get();
  env.load_token = [platform, session] { return kestrova::load_platform_token(session->tokens); };
  env.token_saved = &session->token_saved;
  // The platform's address as the platform client uses it (VAELMOR_KESTROVA_URL included).
  env.base_url = [platform, session] { return session->http.base_url; };
  env.last_sample = [st]() -> std::optional<maproom::WorldSample> {
    auto last = st->position.with([](const core::MovementTracker& t) { return t.last_sample(); });
    if (!last) return std::nullopt;
    return maproom::WorldSample{last->x, last->y, last->z};
  };
  env.new_uuid = [] { return new_uuid_v4(); };
  env.clock = &state.clock;
  return env;
}

std::shared_ptr<maproom::RoomClient> open_room_client(shell::Shell& shell, app::AppState& state,
                                                      std::shared_ptr<kestrova::PlatformClient> platform) {
  return std::make_shared<maproom::RoomClient>(room_env(shell, state, std::move(platform)));
}

namespace {

commands::Module make_room(commands::RunningParts& parts) {
  std::shared_ptr<kestrova::PlatformClient> platform = parts.clients.find_shared<kestrova::PlatformClient>();
  if (!platform) return maproom::module();
  auto client = open_room_client(parts.app.shell, parts.app.state, std::move(platform));
  commands::Module m = maproom::running_module(client);
  // The aliasing pointer refers to room but shares ownership of the whole client, so the room
  // cannot be freed while the thread's side holds it.
  m.threads.push_back(maproom::ptt_module_thread(parts.platform, std::shared_ptr<maproom::Room>(client, &client->room),
                                                 client->ptt_buttons));
  return m;
}

}  // namespace

commands::ModuleMaker room_maker() {
  return {[] { return maproom::module(); }, nullptr, make_room};
}

}  // namespace vo::program
