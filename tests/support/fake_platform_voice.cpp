/*
 * Answers the voice and profile endpoints: the path is matched first, then the bearer, then the
 * method. Voice answers are constants, while profiles live in FakeVoice under its mutex. Each
 * successful profile request returns the list as it stands after the change.
 */
#include "tests/support/fake_platform_voice.h"

namespace vo::test {

namespace {

constexpr std::string_view kVoiceAnswer =
    R"({"config":{"enabled":true,"maxNeighbors":8,"ranges":[{"id":"near","radius":2500},{"id":"normal","radius":6000},{"id":"far","radius":12000}]},"eligible":true,"reason":null})";

// An absent key and a value that is not an array both count as 0, so a posted "marks": "x" is
// listed as 0.
size_t count_of(const json::Value& saved, const char* key) {
  auto it = saved.find(key);
  return it != saved.end() && it->is_array() ? it->size() : 0;
}

// Reads voice.profiles without locking, so the caller must hold voice.mu.
Reply profile_list(FakeVoice& voice) {
  json::Ordered list = json::Ordered::array();
  for (const auto& p : voice.profiles) {
    json::Ordered entry = json::Ordered::object();
    entry["id"] = p.id;
    entry["name"] = p.saved.value("name", "");
    entry["marks"] = count_of(p.saved, "marks");
    entry["lines"] = count_of(p.saved, "lines");
    entry["notes"] = count_of(p.saved, "notes");
    list.push_back(std::move(entry));
  }
  json::Ordered out = json::Ordered::object();
  out["profiles"] = std::move(list);
  return Reply::json(json::write(out));
}

}  // namespace

std::optional<Reply> fake_voice_answer(FakeVoice& voice, const RecordedRequest& r,
                                       const std::function<bool(std::string_view)>& known_token) {
  constexpr std::string_view kProfileItem = "/auth/profiles/";
  const bool ours = r.path == "/auth/voice" || r.path == "/auth/voice/token" || r.path == "/auth/profiles" ||
                    r.path.starts_with(kProfileItem);
  // Decided before the bearer check, so a foreign path yields none and not 401.
  if (!ours) return std::nullopt;
  auto auth = r.header("Authorization");
  if (!auth || !auth->starts_with("Bearer ") || !known_token(std::string_view(*auth).substr(7)))
    return Reply::json(R"({"error":"UNAUTHORIZED"})", 401);

  if (r.method == "GET" && r.path == "/auth/voice") return Reply::json(std::string(kVoiceAnswer));
  if (r.method == "POST" && r.path == "/auth/voice/token")
    return Reply::json(R"({"url":"ws://127.0.0.1:9/voice","token":"fixture-voice-token"})");

  // Held through profile_list, so the list returned matches the change just made.
  std::lock_guard lock(voice.mu);
  if (r.method == "GET" && r.path == "/auth/profiles") return profile_list(voice);
  if (r.method == "POST" && r.path == "/auth/profiles") {
    auto body = json::parse(r.body);
    if (!body || !body->is_object() || !body->contains("name") || !(*body)["name"].is_string())
      return Reply::json(R"({"error":"INVALID_PROFILE"})", 400);
    // The id comes from a counter that deletion does not lower: after p1 is removed, the next
    // profile is p2.
    voice.profiles.push_back({"p" + std::to_string(voice.next_id++), std::move(*body)});
    return profile_list(voice);
  }
  if (r.method == "DELETE" && r.path.starts_with(kProfileItem)) {
    std::string id = r.path.substr(kProfileItem.size());
    // An unknown id removes nothing and still gets the list.
    std::erase_if(voice.profiles, [&](const FakeVoice::Profile& p) { return p.id == id; });
    return profile_list(voice);
  }
  // Reached by a known path with an unsupported method.
  return Reply::json(R"({"error":"not-found"})", 404);
}

}  // namespace vo::test
