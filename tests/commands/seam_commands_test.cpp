// The commands whose bodies live in other subsystems: each decodes its arguments, calls its
// seam with them (defaults filled in) and answers what the seam gives, unchanged.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tests/commands/commands_support.h"

namespace vo::test {
namespace {

std::string opt(const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : "none"; }

// Every seam records its call as text.
struct Recorder {
  std::mutex mu;
  std::vector<std::string> calls;
  void add(std::string c) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(c));
  }
};

TestServices recording_services(Recorder& r) {
  TestServices s;
  auto ok = [](std::string json) { return JsonText(std::move(json)); };
  s.room.ensure_room_thread = [&r] { r.add("ensure_room_thread"); };
  s.room.send_room_message = [&r](const std::string& m) { r.add("send_room_message " + m); };
  s.room.room_state_snapshot = [&r] {
    r.add("room_state_snapshot");
    return std::string(R"({"connected":false})");
  };
  s.room.maproom_create = [&r, ok] {
    r.add("maproom_create");
    return ok(R"({"status":"creating"})");
  };
  s.room.maproom_join = [&r](const std::string& room) -> JsonText {
    r.add("maproom_join " + room);
    if (room == "bad") return std::unexpected(std::string("invalid-room"));
    return std::string(R"({"status":"joining"})");
  };
  s.room.maproom_leave = [&r] { r.add("maproom_leave"); return Done{}; };
  s.room.maproom_add_mark = [&r](auto& label) { r.add("maproom_add_mark " + opt(label)); return Done{}; };
  s.room.maproom_add_mark_px = [&r](double px, double py, auto& label) {
    r.add(fmt::format("maproom_add_mark_px {} {} {}", px, py, opt(label)));
    return Done(std::unexpected(std::string("Primero entra en una sala.")));
  };
  s.room.maproom_add_note_px = [&r](double px, double py, const std::string& t) {
    r.add(fmt::format("maproom_add_note_px {} {} {}", px, py, t));
    return Done{};
  };
  s.room.maproom_add_line_px = [&r](const std::vector<commands::MapPoint>& pts) {
    std::string t = "maproom_add_line_px";
    for (auto& p : pts) t += fmt::format(" {},{}", p.px, p.py);
    r.add(t);
    return Done{};
  };
  s.room.maproom_remove_overlay = [&r](auto& k, auto& id) { r.add("maproom_remove_overlay " + k + " " + id); return Done{}; };
  s.room.maproom_clear_overlays = [&r](auto& k) { r.add("maproom_clear_overlays " + k); return Done{}; };
  s.room.maproom_set_color = [&r](auto& c) { r.add("maproom_set_color " + c); return Done{}; };
  s.room.maproom_set_profile_loaded = [&r](auto& id, bool l) {
    r.add(fmt::format("maproom_set_profile_loaded {} {}", id, l));
    return Done{};
  };
  s.room.maproom_set_allow_profiles = [&r](bool a) { r.add(fmt::format("maproom_set_allow_profiles {}", a)); return Done{}; };
  s.room.maproom_send_json = [&r](auto& p) { r.add("maproom_send_json " + p); return Done{}; };
  s.room.maproom_friends_presence = [&r] { r.add("maproom_friends_presence"); return Done(std::unexpected(std::string("LOGIN_REQUIRED"))); };
  s.room.voice_set_presence = [&r](bool a, auto& range) { r.add(fmt::format("voice_set_presence {} {}", a, range)); return Done{}; };
  s.room.voice_set_range = [&r](auto& range) { r.add("voice_set_range " + range); return Done{}; };
  s.room.voice_set_share = [&r](auto& f, bool e) { r.add(fmt::format("voice_set_share {} {}", f, e)); return Done{}; };
  s.room.voice_ptt_buttons = [&r] {
    r.add("voice_ptt_buttons");
    return std::vector<std::string>{"Mouse1", "Mouse4"};
  };
  s.room.friends_api_request = [&r](auto& m, auto& p, const std::optional<json::Value>& body) {
    r.add(fmt::format("friends_api_request {} {} {}", m, p, body ? json::write(*body) : "none"));
    return JsonText(std::string("{}"));
  };
  s.platform.auth_state = [&r](bool force) {
    r.add(fmt::format("auth_state {}", force));
    return std::string(R"({"loggedIn":false})");
  };
  s.platform.platform_cached_state = [&r] { r.add("platform_cached_state"); return std::string(R"({"live":null})"); };
  s.platform.load_platform_token = [&r]() -> std::optional<std::string> {
    r.add("load_platform_token");
    return std::string("tok");
  };
  s.platform.fetch_graveyard = [&r](auto& t, bool h) { r.add(fmt::format("fetch_graveyard {} {}", t, h)); return JsonText("[1]"); };
  s.platform.graveyard_action = [&r](auto& t, auto& a, auto& id) {
    r.add(fmt::format("graveyard_action {} {} {}", t, a, id));
    return JsonText(std::unexpected(std::string("unsupported graveyard action")));
  };
  s.platform.storage_action = [&r](auto& t, auto& a, auto& slot, auto& mode) {
    r.add(fmt::format("storage_action {} {} {} {}", t, a, slot, opt(mode)));
    return JsonText("{}");
  };
  s.platform.refresh_storage = [&r](bool sync) -> std::optional<std::string> {
    r.add(fmt::format("refresh_storage {}", sync));
    if (sync) return std::nullopt;
    return std::string(R"({"capacity":3})");
  };
  s.platform.refresh_live = [&r]() -> std::optional<std::string> { r.add("refresh_live"); return std::nullopt; };
  s.platform.tolv_chat = [&r](auto& m, auto& ctx) { r.add("tolv_chat " + m + " " + ctx); return JsonText(R"({"content":"hi"})"); };
  s.platform.platform_get_public = [&r](auto& p) { r.add("platform_get_public " + p); return JsonText(R"({"cats":[]})"); };
  s.platform.pergaminos_query = [&r](auto& cat, auto& sec, auto& entry, auto& locale) {
    r.add(fmt::format("pergaminos_query {} {} {} {}", cat, opt(sec), opt(entry), locale));
    return JsonText("{}");
  };
  s.companion.vornpilot_state = [&r] { r.add("vornpilot_state"); return std::string(R"({"loggedIn":false})"); };
  s.companion.vornpilot_apply = [&r] { r.add("vornpilot_apply"); };
  s.companion.vornpilot_logout = [&r] { r.add("vornpilot_logout"); return Done{}; };
  s.companion.vornpilot_cancel_login = [&r] { r.add("vornpilot_cancel_login"); };
  s.companion.vornpilot_login = [&r](auto& d) {
    r.add("vornpilot_login " + d);
    return Done(std::unexpected(std::string("Domain phải bắt đầu bằng https://")));
  };
  s.companion.vornpilot_token_login = [&r] { r.add("vornpilot_token_login"); return Done{}; };
  s.companion.vornpilot_set_cookie = [&r](auto& d, auto& c) { r.add("vornpilot_set_cookie " + d + " " + c); return Done{}; };
  s.companion.vornpilot_set_token = [&r](auto& t) { r.add("vornpilot_set_token " + t); return Done{}; };
  s.companion.vornpilot_overlay_map = [&r] { r.add("vornpilot_overlay_map"); return JsonText(R"({"available":false})"); };
  s.companion.vornpilot_cdn_asset = [&r](auto& u) -> std::expected<std::string, std::string> {
    r.add("vornpilot_cdn_asset " + u);
    return std::string("/data/cache/a \"b\".glb");
  };
  s.companion.vornpilot_asset_prefix = [&r] {
    r.add("vornpilot_asset_prefix");
    return std::string("https://v/cdn/skinviewer/");
  };
  s.companion.vornpilot_garage = [&r] { r.add("vornpilot_garage"); return JsonText(R"({"dinos":[]})"); };
  s.companion.garage_action = [&r](auto& path, const json::Value& body) {
    r.add("garage_action " + path + " " + json::write(body));
    return JsonText(R"({"status":"done"})");
  };
  return s;
}

struct Case {
  std::string command;
  std::string args;
  std::vector<std::string> calls;  // what the seams saw, in order
  bool ok;
  std::string answer;
};

TEST(SeamCommandsTest, EveryCommandOfLaterSubsystemsCallsItsSeam) {
  const std::string kBadGarageId = R"(invalid-garage-id: a garage id cannot be empty, "." or "..")";
  const std::vector<Case> cases = {
      {"maproom_state", "{}", {"ensure_room_thread", "room_state_snapshot"}, true, R"({"connected":false})"},
      {"maproom_create", "{}", {"maproom_create"}, true, R"({"status":"creating"})"},
      {"maproom_join", R"({"room":"ab12cd"})", {"maproom_join ab12cd"}, true, R"({"status":"joining"})"},
      {"maproom_join", R"({"room":"bad"})", {"maproom_join bad"}, false, "invalid-room"},
      {"maproom_leave", "{}", {"maproom_leave"}, true, "null"},
      {"maproom_add_mark", "{}", {"maproom_add_mark none"}, true, "null"},
      {"maproom_add_mark_px", R"({"px":1.5,"py":2,"label":"x"})", {"maproom_add_mark_px 1.5 2 \"x\""}, false,
       "Primero entra en una sala."},
      {"maproom_add_note_px", R"({"px":1,"py":2,"text":"hola"})", {"maproom_add_note_px 1 2 hola"}, true, "null"},
      {"maproom_add_line_px", R"({"points":[{"px":1,"py":2},{"px":3,"py":4}]})", {"maproom_add_line_px 1,2 3,4"},
       true, "null"},
      {"maproom_add_line_px", R"({"points":[]})", {"maproom_add_line_px"}, true, "null"},
      {"maproom_remove_overlay", R"({"kind":"mark","id":"m1"})", {"maproom_remove_overlay mark m1"}, true, "null"},
      {"maproom_clear_overlays", R"({"kind":"line"})", {"maproom_clear_overlays line"}, true, "null"},
      {"maproom_set_color", R"({"color":"#00ff00"})", {"maproom_set_color #00ff00"}, true, "null"},
      {"maproom_set_profile_loaded", R"({"profileId":"p","loaded":true})", {"maproom_set_profile_loaded p true"},
       true, "null"},
      {"maproom_set_allow_profiles", R"({"allow":false})", {"maproom_set_allow_profiles false"}, true, "null"},
      {"maproom_send_json", R"({"payload":"{}"})", {"maproom_send_json {}"}, true, "null"},
      {"maproom_friends_presence", "{}", {"maproom_friends_presence"}, false, "LOGIN_REQUIRED"},
      {"voice_set_presence", R"({"active":true})", {"voice_set_presence true normal"}, true, "null"},
      {"voice_set_presence", R"({"active":true,"range":null})", {"voice_set_presence true normal"}, true, "null"},
      {"voice_set_presence", R"({"active":false,"range":"far"})", {"voice_set_presence false far"}, true, "null"},
      {"voice_set_range", R"({"range":"near"})", {"voice_set_range near"}, true, "null"},
      {"voice_set_share", R"({"field":"shareName","enabled":true})", {"voice_set_share shareName true"}, true, "null"},
      {"voice_ptt_buttons", "{}", {"voice_ptt_buttons"}, true, R"(["Mouse1","Mouse4"])"},
      {"voice_track_ready", "{}", {R"(send_room_message {"type":"voice_track_ready"})"}, true, "null"},
      {"kestrova_auth_state", R"({"forceRefresh":true})", {"auth_state true"}, true, R"({"loggedIn":false})"},
      {"kestrova_dino_state", "{}", {"platform_cached_state"}, true, R"({"live":null})"},
      {"vornpilot_state", "{}", {"vornpilot_state"}, true, R"({"loggedIn":false})"},
      {"vornpilot_apply", "{}", {"vornpilot_apply"}, true, "null"},
      {"vornpilot_logout", "{}", {"vornpilot_logout"}, true, "null"},
      {"vornpilot_cancel_login", "{}", {"vornpilot_cancel_login"}, true, "null"},
      // asynchronous
      {"friends_api", R"({"method":"get","path":"/api/x"})", {"friends_api_request get /api/x none"}, true, "{}"},
      {"friends_api", R"({"method":"POST","path":"/p","body":null})", {"friends_api_request POST /p none"}, true, "{}"},
      {"friends_api", R"({"method":"POST","path":"/p","body":false})", {"friends_api_request POST /p false"}, true,
       "{}"},
      {"pergaminos_catalog", "{}", {"platform_get_public /api/public/pergaminos"}, true, R"({"cats":[]})"},
      {"pergaminos_page", R"({"cat":"c"})", {"pergaminos_query c none none es"}, true, "{}"},
      {"pergaminos_page", R"({"cat":"c","section":null,"entry":"e","locale":"en"})",
       {"pergaminos_query c none \"e\" en"}, true, "{}"},
      {"kestrova_graveyard", R"({"history":true})", {"load_platform_token", "fetch_graveyard tok true"}, true, "[1]"},
      {"kestrova_graveyard_action", R"({"action":"burn","graveId":"g"})",
       {"load_platform_token", "graveyard_action tok burn g"}, false, "unsupported graveyard action"},
      {"kestrova_storage_action", R"({"action":"swap","slot":"2"})",
       {"load_platform_token", "storage_action tok swap 2 none"}, true, "{}"},
      {"kestrova_refresh_storage", R"({"force":false})", {"refresh_storage false"}, true, R"({"capacity":3})"},
      {"kestrova_refresh_storage", R"({"force":true})", {"refresh_storage true"}, false,
       "not logged in or fetch failed"},
      {"kestrova_refresh_live", "{}", {"refresh_live"}, false, "not logged in or fetch failed"},
      {"kestrova_tolv_chat", R"({"message":"hola"})", {"tolv_chat hola overlay"}, true, R"({"content":"hi"})"},
      {"kestrova_tolv_chat", R"({"message":"m","pageContext":"library"})", {"tolv_chat m library"}, true,
       R"({"content":"hi"})"},
      {"vornpilot_login", R"({"domain":"http://x"})", {"vornpilot_login http://x"}, false,
       "Domain phải bắt đầu bằng https://"},
      {"vornpilot_token_login", "{}", {"vornpilot_token_login"}, true, "null"},
      {"vornpilot_set_cookie", R"({"domain":"https://d","cookie":"c=1"})", {"vornpilot_set_cookie https://d c=1"},
       true, "null"},
      {"vornpilot_set_token", R"({"token":"t"})", {"vornpilot_set_token t"}, true, "null"},
      {"vornpilot_overlay_map", "{}", {"vornpilot_overlay_map"}, true, R"({"available":false})"},
      {"vornpilot_cdn_asset", R"({"url":"https://v/cdn/skinviewer/a.glb"})",
       {"vornpilot_cdn_asset https://v/cdn/skinviewer/a.glb"}, true, R"("/data/cache/a \"b\".glb")"},
      {"vornpilot_asset_prefix", "{}", {"vornpilot_asset_prefix"}, true, R"("https://v/cdn/skinviewer/")"},
      {"vornpilot_garage", "{}", {"vornpilot_garage"}, true, R"({"dinos":[]})"},
      {"vornpilot_garage_park", "{}", {R"(garage_action /api/overlay/garage/park {"step":"start"})"}, true,
       R"({"status":"done"})"},
      {"vornpilot_garage_sell", R"({"id":"42"})", {"garage_action /api/overlay/garage/42/sell {}"}, true,
       R"({"status":"done"})"},
      {"vornpilot_garage_rename", R"({"id":"../x y","name":"Rex"})",
       {R"(garage_action /api/overlay/garage/..%2Fx%20y/rename {"name":"Rex"})"}, true, R"({"status":"done"})"},
      {"vornpilot_garage_restore", R"({"id":"a/b"})", {"garage_action /api/overlay/garage/a%2Fb/restore {}"}, true,
       R"({"status":"done"})"},
      // Dot segments and an empty id would leave the id's segment: refused before any request.
      {"vornpilot_garage_sell", R"({"id":".."})", {}, false, kBadGarageId},
      {"vornpilot_garage_rename", R"({"id":".","name":"Rex"})", {}, false, kBadGarageId},
      {"vornpilot_garage_restore", R"({"id":""})", {}, false, kBadGarageId},
      {"vornpilot_garage_sell", R"({"id":"..."})", {"garage_action /api/overlay/garage/.../sell {}"}, true,
       R"({"status":"done"})"},
  };
  Recorder rec;
  CommandWorld w(recording_services(rec));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    {
      std::lock_guard lock(rec.mu);
      rec.calls.clear();
    }
    Answer a = w.call(c.command, c.args);
    EXPECT_EQ(a.ok, c.ok);
    EXPECT_EQ(a.text, c.answer);
    std::lock_guard lock(rec.mu);
    EXPECT_EQ(rec.calls, c.calls);
  }
  EXPECT_EQ(w.state->features.value("vornpilot_login").value(), 2u);  // counted even when the body fails
}

TEST(SeamCommandsTest, RefusedArgumentsReachNoSeam) {
  Recorder rec;
  CommandWorld w(recording_services(rec));
  for (auto [command, args] : std::vector<std::pair<std::string, std::string>>{
           {"maproom_add_line_px", R"({"points":[{"px":1}]})"},
           {"kestrova_graveyard", "{}"},
           {"vornpilot_login", "{}"},
           {"voice_set_presence", R"({"range":"far"})"},
           {"kestrova_storage_action", R"({"action":"a","slot":"1","mode":3})"},
       }) {
    EXPECT_FALSE(w.call(command, args).ok) << command;
  }
  EXPECT_TRUE(rec.calls.empty());
  EXPECT_EQ(w.state->features.value("vornpilot_login").value(), 0u);
}

TEST(SeamCommandsTest, WithoutAStoredTokenNoRequestIsMade) {
  Recorder rec;
  TestServices s = recording_services(rec);
  s.platform.load_platform_token = [] { return std::optional<std::string>(); };
  CommandWorld w(std::move(s));
  EXPECT_EQ(w.call("kestrova_graveyard", R"({"history":false})").text, "not logged in");
  EXPECT_EQ(w.call("kestrova_storage_action", R"({"action":"a","slot":"1"})").text, "not logged in");
  EXPECT_TRUE(rec.calls.empty());
}

}  // namespace
}  // namespace vo::test
