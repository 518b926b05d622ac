/*
 * Copies address and token loader; without a CA file the FriendsApiEnv default stays.
 */
#include "src/maproom/voice_service.h"

namespace vo::maproom {

FriendsApiEnv friends_api_env(const RoomEnv& env) {
  FriendsApiEnv api;
  api.base_url = env.base_url;
  api.load_token = env.load_token;
  if (env.ca_file) api.ca_file = *env.ca_file;
  return api;
}

}  // namespace vo::maproom
