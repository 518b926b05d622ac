#pragma once
// A fake companion service (the overlay API, its Steam sign-in page) with a fake
// translation endpoint, on the recording test server (127.0.0.1, TLS by default):
//
//   vo::test::FakeCompanion companion;             // accepts the token "tok-1" (Steam id "7656")
//   api.base_url = companion.base_url();  ... VAELMOR_CA_FILE = companion.ca_file() ...
//   companion.set_me(R"({"hasData":true,"species":"Carno"})");
//   companion.set_refusing(true);                  // every overlay call answers 401 from now on
//
// What it answers:
//   GET /api/overlay/me    the bearer of an accepted token: 200 with the `me` body; else 401
//   GET /api/overlay/map   the same with the `map` body
//   GET /api/overlay/auth/steam   a page that sends the browser to
//                          vorn-overlay://auth?token={first token}&sid={its Steam id}
//   GET /get?q=..&langpair=en|vi  {"responseData":{"translatedText":"VI:" + q},"responseStatus":200},
//                          or the scripted answer for that q
// The standalone program (fake_companion/main.cpp) serves the same.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/http_server.h"

namespace vo::test {

struct FakeCompanionToken {
  std::string token;
  std::string steam_id;
};

class FakeCompanion {
 public:
  explicit FakeCompanion(std::vector<FakeCompanionToken> tokens = {{"tok-1", "7656"}},
                         HttpServer::Mode mode = HttpServer::Mode::Tls);
  ~FakeCompanion();
  FakeCompanion(const FakeCompanion&) = delete;
  FakeCompanion& operator=(const FakeCompanion&) = delete;

  std::string base_url() const { return server_.base_url(); }
  static const std::filesystem::path& ca_file() { return HttpServer::ca_file(); }
  HttpServer& server() { return server_; }

  void set_me(std::string body_json);
  void set_map(std::string body_json);
  // Every overlay call answers 401 while refusing.
  void set_refusing(bool refusing);
  // Replaces the answer for a method and path (the overlay API's or /get) until cleared.
  void script(std::string method, std::string path, Reply reply);
  void clear_script(const std::string& method, const std::string& path);
  // The translation endpoint's answer for one exact `q`.
  void script_translation(std::string q, Reply reply);

  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  size_t count(std::string_view path) const { return requests_to(path).size(); }

 private:
  struct State;
  std::shared_ptr<State> state_;
  HttpServer server_;
};

// The query's form-encoded pairs, decoded ("+" as a blank).
std::map<std::string, std::string> query_pairs(std::string_view query);

}  // namespace vo::test
