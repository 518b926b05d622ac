#pragma once
// The voice and saved-profile answers of the fake platform, for a signed-in bearer:
//   GET    /auth/voice          {"config":{enabled,maxNeighbors,ranges},"eligible":true,"reason":null}
//   POST   /auth/voice/token    {"url": a voice server address that nothing serves, "token"}
//   GET    /auth/profiles       {"profiles":[{id,name,marks,lines,notes}]} (counts)
//   POST   /auth/profiles       {name,marks,notes,lines}: stored as "p1", "p2", ...; the list
//   DELETE /auth/profiles/{id}  removes it; the list
// Without a known bearer each answers 401 {"error":"UNAUTHORIZED"}.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/json.h"
#include "tests/support/http_server.h"

namespace vo::test {

struct FakeVoice {
  std::mutex mu;
  struct Profile {
    std::string id;
    json::Value saved;  // the body as posted
  };
  std::vector<Profile> profiles;
  int next_id = 1;
};

// The answer for a voice or profile path, or none for any other path.
std::optional<Reply> fake_voice_answer(FakeVoice& voice, const RecordedRequest& r,
                                       const std::function<bool(std::string_view token)>& known_token);

}  // namespace vo::test
