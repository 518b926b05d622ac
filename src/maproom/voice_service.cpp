#include "src/maproom/voice_service.h"

#include "src/maproom/voice.h"

namespace vo::maproom {

FriendsApiEnv friends_api_env(const RoomEnv& env) {
  FriendsApiEnv api;
  api.base_url = env.base_url;
  api.load_token = env.load_token;
  if (env.ca_file) api.ca_file = *env.ca_file;
  return api;
}

void provide_voice_services(RoomService& s, std::shared_ptr<Room> room, FriendsApiEnv api) {
  s.voice_set_presence = [room](bool active, const std::string& range) -> Done {
    voice_set_presence(*room, active, range);
    return {};
  };
  s.voice_set_range = [room](const std::string& range) -> Done {
    voice_set_range(*room, range);
    return {};
  };
  s.voice_set_share = [room](const std::string& field, bool enabled) -> Done {
    return voice_set_share(*room, field, enabled);
  };
  s.friends_api_request = [api = std::move(api)](const std::string& method, const std::string& path,
                                                 const std::optional<json::Value>& body) -> JsonText {
    auto value = friends_api_request(api, method, path, body);
    if (!value) return std::unexpected(value.error());
    return json::write(*value);
  };
}

}  // namespace vo::maproom
