#pragma once
// A fake Kestrova platform on the recording test server (127.0.0.1, TLS by default), with
// fixture accounts:
//
//   vo::test::FakePlatform platform;                 // the default fixture accounts
//   http.base_url = platform.base_url();  http.ca_file = platform.ca_file();
//   ... sign in with the code "abc" ...
//   platform.script("GET", "/auth/desktop/me", vo::test::Reply::text(500, "down"));
//   platform.requests_to("/auth/desktop/me")[0].headers ...
//
// What it answers, until a scripted answer replaces it for a method and path:
//   POST /auth/desktop/token   {"code":...} of an account: 200 {"token","user"}; else 400
//   GET  /auth/desktop/me      the bearer of an account: 200 AuthState, or 403
//                              {"code":"GUILD_MEMBERSHIP_REQUIRED"} outside the guild;
//                              an unknown or signed-out token: 401
//   POST /auth/desktop/logout  signs the bearer's token out: 204
//   GET  /discord/login        302 to /auth/desktop/done
//   GET  /auth/desktop/done    a page linking to vaelmorcorvan-map://auth?code={first code}
// The standalone program (fake_platform/main.cpp) serves the same with accounts from a file.
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/http_server.h"

namespace vo::test {

struct FakeAccount {
  std::string code;       // the sign-in code the exchange takes
  std::string token;      // the token it hands out
  std::string user_json;  // the AuthUser object, as JSON text
  bool guild_member = true;
  bool on_server = false;
};

// "abc": a guild member off the game server; "outsider": not in the guild; "player": a
// guild member on the game server.
std::vector<FakeAccount> default_fixture_accounts();
// GET /api/me/live-dino (and ?fast=1) of a signed-in bearer; none for other requests (fake_platform_live.cpp).
std::optional<Reply> fake_live_dino_answer(const RecordedRequest& r, const std::function<bool(std::string_view)>& signed_in);
std::string fake_live_dino_full_text();

// A JSON array of {"code","token","user","guildMember","onKestrovaServer"} objects (the two
// flags default to true and false).
std::expected<std::vector<FakeAccount>, std::string> parse_fixture_accounts(std::string_view json_text);

class FakePlatform {
 public:
  explicit FakePlatform(std::vector<FakeAccount> accounts = default_fixture_accounts(),
                        HttpServer::Mode mode = HttpServer::Mode::Tls);
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  std::string base_url() const { return server_.base_url(); }
  static const std::filesystem::path& ca_file() { return HttpServer::ca_file(); }
  HttpServer& server() { return server_; }

  void set_on_server(std::string_view token, bool on);
  void set_guild_member(std::string_view token, bool member);

  // Replaces the fixture's answer for the method and path until cleared.
  void script(std::string method, std::string path, Reply reply);
  void script(std::string method, std::string path, Handler handler);
  void clear_script(const std::string& method, const std::string& path);

  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  size_t count(std::string_view path) const { return requests_to(path).size(); }

 private:
  struct State;
  std::shared_ptr<State> state_;
  HttpServer server_;
};

}  // namespace vo::test
