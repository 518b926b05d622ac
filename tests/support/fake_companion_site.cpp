#include "tests/support/fake_companion_site.h"

#include <fmt/format.h>

#include <mutex>

namespace vo::test {

struct FakeCompanionSite::State {
  std::mutex mu;
  std::string accepted;
  std::optional<std::string> page;  // replaces the player page
  FakePlayer player;
  double marker_x = 250, marker_y = 125;
  bool map_disabled = false;
  std::string build = "build-1";
  std::string markers = R"({"ok":false})";

  bool signed_in(const RecordedRequest& r) {
    auto cookie = r.header("Cookie");
    return cookie && cookie->find(accepted) != std::string::npos;
  }
};

std::string fake_player_page(const FakePlayer& p, bool logout_link) {
  auto labelled = [](std::string_view label, std::string_view value) {
    return fmt::format(R"(<div class="flex justify-between"><span class="text-muted">{}</span><span class="font-medium">{}</span></div>)",
                       label, value);
  };
  std::string quests;
  for (const auto& [text, done] : p.quests) {
    quests += fmt::format(R"(<li class="flex gap-2"><svg class="lucide {}" viewBox="0 0 24 24"></svg><span>{}</span></li>)",
                          done ? "lucide-check-circle" : "lucide-circle", text);
  }
  return fmt::format(
      R"(<!doctype html><html><head><title>Player</title></head><body><header>{}</header><main>)"
      R"(<section><h1>{}</h1><span class="badge">{}</span></section><section class="stats">{}{}{}{}</section>)"
      R"(<section><h3>Prime progress</h3><ul>{}</ul></section></main></body></html>)",
      logout_link ? R"(<a href="/api/player/logout">Sign out</a>)" : "", p.name, p.online ? "Online" : "Offline",
      labelled("Growth", p.growth), labelled("Health", p.health), labelled("Hunger", p.hunger),
      labelled("Thirst", p.thirst), quests);
}

std::string fake_map_page(double x, double y, std::optional<double> heading) {
  std::string rotate = heading ? fmt::format(" rotate({})", *heading) : "";
  return fmt::format(
      R"(<!doctype html><html><body><div class="map"><svg viewBox="0 0 1000 500" class="w-full">)"
      R"(<image href="/map.png" width="1000" height="500"/><g class="marker">)"
      R"(<polygon points="0,-8 5,6 -5,6" transform="translate({},{}){}"/><text y="-12">You</text></g></svg></div></body></html>)",
      x, y, rotate);
}

FakeCompanionSite::FakeCompanionSite(std::string accepted_cookie, HttpServer::Mode mode)
    : state_(std::make_shared<State>()), server_(mode) {
  state_->accepted = std::move(accepted_cookie);
  std::shared_ptr<State> s = state_;
  server_.set_fallback([s](const RecordedRequest& r) -> Reply {
    std::lock_guard lock(s->mu);
    if (r.method != "GET") return Reply::text(405, "method");
    if (r.path == "/me") {
      if (!s->signed_in(r)) return Reply::text(200, "<html><body><a href=\"/login\">Sign in</a></body></html>", "text/html");
      return Reply::text(200, s->page.value_or(fake_player_page(s->player)), "text/html; charset=utf-8");
    }
    if (r.path == "/map") {
      if (!s->signed_in(r)) return Reply::text(401, "no");
      if (s->map_disabled) return Reply::text(200, "<html><body><p>The map is disabled on this server.</p></body></html>", "text/html");
      return Reply::text(200, fake_map_page(s->marker_x, s->marker_y), "text/html; charset=utf-8");
    }
    if (r.path == "/api/version") return Reply::json(fmt::format(R"({{"buildId":"{}"}})", s->build));
    if (r.path == "/api/p/127/map/markers") {
      if (!s->signed_in(r)) return Reply::json(R"({"error":"unauthorized"})", 401);
      return Reply::json(s->markers);
    }
    if (r.path == "/login") {
      Reply reply = Reply::text(200, "<html><body><p>personaName: Rexa</p></body></html>", "text/html");
      reply.headers.push_back({"Set-Cookie", s->accepted + "; Path=/; Secure; HttpOnly"});
      return reply;
    }
    return Reply::text(404, "not found");
  });
}

FakeCompanionSite::~FakeCompanionSite() { server_.stop(); }

void FakeCompanionSite::set_player(FakePlayer player) {
  std::lock_guard lock(state_->mu);
  state_->player = std::move(player);
  state_->page.reset();
}
void FakeCompanionSite::set_player_page(std::string html) {
  std::lock_guard lock(state_->mu);
  state_->page = std::move(html);
}
void FakeCompanionSite::set_marker(double x, double y) {
  std::lock_guard lock(state_->mu);
  state_->marker_x = x;
  state_->marker_y = y;
}
void FakeCompanionSite::set_map_disabled(bool disabled) {
  std::lock_guard lock(state_->mu);
  state_->map_disabled = disabled;
}
void FakeCompanionSite::set_build(std::string build_id) {
  std::lock_guard lock(state_->mu);
  state_->build = std::move(build_id);
}
void FakeCompanionSite::set_markers(std::string body_json) {
  std::lock_guard lock(state_->mu);
  state_->markers = std::move(body_json);
}
void FakeCompanionSite::set_accepted_cookie(std::string cookie) {
  std::lock_guard lock(state_->mu);
  state_->accepted = std::move(cookie);
}

std::vector<RecordedRequest> FakeCompanionSite::requests_to(std::string_view path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : server_.requests())
    if (r.path == path) out.push_back(r);
  return out;
}

}  // namespace vo::test
