/*
 * Answers a test's HTTP requests from one shared state that the test may change while the server
 * runs. The constructor installs a fallback handler, which tries scripted replies first, then the
 * two overlay bodies behind a token check, the sign-in page and the translations, and ends in a
 * 404. Handler and setters lock the same mutex, so a change holds from the next request handled.
 */
#include "tests/support/fake_companion.h"

#include "src/base/json.h"
#include "src/net/url.h"

namespace vo::test {

struct FakeCompanion::State {
  std::mutex mu;
  std::vector<FakeCompanionToken> tokens;
  std::string me = R"({"hasData":false})";
  std::string map = R"({"liveMapEnabled":false,"pois":[],"categories":[]})";
  bool refusing = false;
  std::map<std::pair<std::string, std::string>, Reply> scripted;
  std::map<std::string, Reply> translations;

  // The caller must hold mu. The scheme is matched with its exact case and one blank, seven
  // characters in all, so "Bearer tok-1" leaves "tok-1" to compare.
  bool accepted(const RecordedRequest& r) {
    auto auth = r.header("Authorization");
    if (refusing || !auth || !auth->starts_with("Bearer ")) return false;
    std::string token = auth->substr(7);
    for (const auto& t : tokens)
      if (t.token == token) return true;
    return false;
  }
};

std::map<std::string, std::string> query_pairs(std::string_view query) {
  std::map<std::string, std::string> out;
  // Assignment makes a repeated key keep its last decoded value.
  for (auto& [key, value] : net::form_decode_pairs(query)) out[key] = value;
  return out;
}

FakeCompanion::FakeCompanion(std::vector<FakeCompanionToken> tokens, HttpServer::Mode mode)
    : state_(std::make_shared<State>()), server_(mode) {
  state_->tokens = std::move(tokens);
  // The handler owns a share of the state instead of pointing at this object, so the state lives
  // as long as the handler does.
  std::shared_ptr<State> s = state_;
  server_.set_fallback([s](const RecordedRequest& r) -> Reply {
    std::lock_guard lock(s->mu);
    // Comes before the token check, so a scripted overlay path answers without a token and even
    // while refusing.
    if (auto it = s->scripted.find({r.method, r.path}); it != s->scripted.end()) return it->second;
    if (r.method == "GET" && (r.path == "/api/overlay/me" || r.path == "/api/overlay/map")) {
      if (!s->accepted(r)) return Reply::json(R"({"error":"unauthorized"})", 401);
      return Reply::json(r.path == "/api/overlay/me" ? s->me : s->map);
    }
    if (r.method == "GET" && r.path == "/api/overlay/auth/steam") {
      std::string target = "vorn-overlay://auth";
      // Without tokens the page still redirects, to the bare address.
      if (!s->tokens.empty())
        target += "?token=" + net::form_encode(s->tokens[0].token) + "&sid=" + net::form_encode(s->tokens[0].steam_id);
      std::string page = "<!doctype html><html><body><p>Signed in with Steam.</p><script>setTimeout(function(){location.href=" +
                         json::write(json::Value(target)) + ";},200);</script></body></html>";
      return Reply::text(200, page, "text/html; charset=utf-8");
    }
    if (r.method == "GET" && r.path == "/get") {
      auto q = query_pairs(r.query);
      // A request without q looks up the empty text, and unless that is scripted it gets "VI:".
      if (auto it = s->translations.find(q["q"]); it != s->translations.end()) return it->second;
      json::Value answer = {{"responseData", {{"translatedText", "VI:" + q["q"]}}}, {"responseStatus", 200}};
      return Reply::json(json::write(answer));
    }
    return Reply::text(404, "not found");
  });
}

FakeCompanion::~FakeCompanion() { server_.stop(); }

void FakeCompanion::set_me(std::string body_json) {
  std::lock_guard lock(state_->mu);
  state_->me = std::move(body_json);
}
void FakeCompanion::set_map(std::string body_json) {
  std::lock_guard lock(state_->mu);
  state_->map = std::move(body_json);
}
void FakeCompanion::set_refusing(bool refusing) {
  std::lock_guard lock(state_->mu);
  state_->refusing = refusing;
}
void FakeCompanion::script(std::string method, std::string path, Reply reply) {
  std::lock_guard lock(state_->mu);
  state_->scripted[{std::move(method), std::move(path)}] = std::move(reply);
}
void FakeCompanion::clear_script(const std::string& method, const std::string& path) {
  std::lock_guard lock(state_->mu);
  state_->scripted.erase({method, path});
}
void FakeCompanion::script_translation(std::string q, Reply reply) {
  std::lock_guard lock(state_->mu);
  state_->translations[std::move(q)] = std::move(reply);
}

std::vector<RecordedRequest> FakeCompanion::requests_to(std::string_view path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : server_.requests())
    if (r.path == path) out.push_back(r);
  return out;
}

}  // namespace vo::test
