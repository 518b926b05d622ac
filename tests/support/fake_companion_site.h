#pragma once
// A fake server site of the cookie mode on the recording test server (127.0.0.1, TLS by
// default): the player page "/me" and the live map page "/map" written in the site's
// structure, "/api/version", the live map's markers and a sign-in page that sets the cookie.
//
//   vo::test::FakeCompanionSite site;              // accepts the cookie "vornpilot_player=good"
//   site.domain()                                  // "https://127.0.0.1:PORT" (slug "127")
//   site.set_player({.name = "Triceratops", .health = "800 / 1,000"});
//
// What it answers:
//   GET /me       with an accepted cookie: the player page; else a page without sign-in marks
//   GET /map      with an accepted cookie: the map page with the marker at `marker`, in a view
//                 box of 1000 x 500 (or the disabled page); else 401
//   GET /api/version               {"buildId": build}
//   GET /api/p/127/map/markers     with an accepted cookie: the `markers` body; else 401
//   GET /login    a page that sets the accepted cookie (Set-Cookie) and says it is signed in
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/http_server.h"

namespace vo::test {

struct FakePlayer {
  std::string name = "Triceratops";
  bool online = true;
  std::string growth = "45%";
  std::string health = "800 / 1,000";
  std::string hunger = "50 / 100";
  std::string thirst = "70 / 100";
  std::vector<std::pair<std::string, bool>> quests = {{"Drink water", false}, {"Eat plants", true}};
};

// The pages, for parser tests too.
std::string fake_player_page(const FakePlayer& player, bool logout_link = true);
std::string fake_map_page(double x, double y, std::optional<double> heading = std::nullopt);

// Skin-viewer assets made at test time: a GLB of one triangle (with a material named "skin"
// and one named "eye") and an RGBA PNG of width x height in one colour.
std::string fake_glb_model();
std::string fake_png_texture(int width, int height, std::array<uint8_t, 4> rgba);

class FakeCompanion;
// Serves the species' model and its pattern, RAC and normal textures, and the shared detail
// normal, below /cdn/skinviewer/ of the fake companion service.
void serve_skin_assets(FakeCompanion& companion, const std::string& folder, const std::string& model,
                       const std::string& pattern, const std::string& normal, const std::string& rac);

class FakeCompanionSite {
 public:
  explicit FakeCompanionSite(std::string accepted_cookie = "vornpilot_player=good",
                             HttpServer::Mode mode = HttpServer::Mode::Tls);
  ~FakeCompanionSite();
  FakeCompanionSite(const FakeCompanionSite&) = delete;
  FakeCompanionSite& operator=(const FakeCompanionSite&) = delete;

  std::string domain() const { return server_.base_url(); }
  HttpServer& server() { return server_; }

  void set_player(FakePlayer player);
  // Signed in without any character values: the page shows only the sign-out link.
  void set_player_page(std::string html);
  // Replaces the map page shown to a signed-in request.
  void set_map_page(std::string html);
  void set_marker(double x, double y);
  void set_map_disabled(bool disabled);
  void set_build(std::string build_id);
  void set_markers(std::string body_json);
  void set_accepted_cookie(std::string cookie);

  std::vector<RecordedRequest> requests_to(std::string_view path) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  HttpServer server_;
};

}  // namespace vo::test
