// The commands whose bodies live in other subsystems: each decodes its arguments, reaches its
// body with them (defaults filled in) and answers what the body gives, unchanged.
#include <gtest/gtest.h>

#include "src/kestrova/token_store.h"
#include "tests/commands/commands_support.h"
#include "tests/kestrova/kestrova_support.h"
#include "tests/vornpilot/vornpilot_support.h"

namespace vo::test {
namespace {

// The real clients of the later subsystems over loopback fakes: the room record (whose
// connection never opens) and its friends API, the platform session and the started companion
// each against a fake server. What a body did is read back from them as text: the room's
// queued texts, the requests each fake received, the companion's threads and events.
struct Seams {
  // Members are destroyed in reverse order, so the two fake worlds go last. The clients below hold
  // plain pointers into them, to this clock and to the companion object, which must not dangle
  // while a client is still alive.
  kestrova::testing::World platform;
  vornpilot::CompanionRig companion;
  // Raised by the start_connection hook, which opens nothing, and set back to zero by calls(), so
  // that each start is reported once.
  std::atomic<int> room_starts = 0;
  std::optional<maproom::WorldSample> sample;  // the last position the room reads
  std::shared_ptr<maproom::RoomClient> room;
  std::shared_ptr<kestrova::PlatformClient> account = std::make_shared<kestrova::PlatformClient>();
  std::shared_ptr<vornpilot::CompanionClient> companion_client = std::make_shared<vornpilot::CompanionClient>();
  // How many entries of each log calls() has already reported. The logs are expected only to grow,
  // so a plain index is enough to find what is new.
  size_t seen_room = 0, seen_platform = 0, seen_companion = 0, seen_threads = 0, seen_events = 0;

  // Joins the three worlds in an order that matters: the room borrows the platform session, the
  // account then takes that session over, and the room's shared state is filled in by hand as if a
  // connection were already up. The hooks capture this object and pointers to its members, so a
  // Seams has to stay where it was built and must not be copied or moved.
  Seams() {
    maproom::RoomEnv env;
    env.emit = [](std::string_view, const std::string&) {};
    // The source is pinned because the pixel commands' expected coordinates belong to one
    // calibration: pixel 0,0 is expected at lat -607000, long -505000, and pixel 7800,7817 at lat
    // 509000, long 607000.
    env.calibration = [] { return core::calibration_for_source(core::MapSource::Quarlen); };
    // The plain pointer is taken before the owner is moved into the account further down. Moving
    // the owner leaves the session itself in place, so load_token can go on using the pointer for
    // as long as the account keeps that session.
    kestrova::Session* session = platform.session.get();
    env.load_token = [session] { return kestrova::load_platform_token(session->tokens); };
    std::string base = platform.platform.base_url();
    env.base_url = [base] { return base; };
    env.ca_file = test::HttpServer::ca_file().string();
    // Read through this object at call time and not copied here, so a test can still set the
    // sample after construction, as the table test does.
    env.last_sample = [this] { return sample; };
    env.new_uuid = [] { return std::string("00000000-0000-4000-8000-000000000000"); };
    env.clock = &platform.clock;
    env.start_connection = [this](maproom::Room&) { ++room_starts; };
    room = std::make_shared<maproom::RoomClient>(std::move(env));
    {
      // The room's state is guarded by its mutex, here and in calls(). These values are what the
      // maproom_state row expects back: connected, room AB12CD, player "me". The shared state must
      // exist before the first look, because calls() reads the outgoing list from it without
      // checking.
      std::lock_guard lock(room->room.mu);
      room->room.shared.emplace();
      room->room.shared->pub.connected = true;
      room->room.shared->pub.room = "AB12CD";
      room->room.shared->pub.playerId = "me";
    }
    EXPECT_TRUE(kestrova::save_platform_token(session->tokens, "fixture-token-abc"));
    // From here on platform.session is empty, and the session is reached through account->session.
    account->session = std::move(platform.session);
    EXPECT_TRUE(companion.store.save_vornpilot_token({"tok-1", "7656"}));
    companion_client->local_data_dir = companion.world.local();
    // The live slot gets a plain pointer; the rig keeps ownership of the companion.
    companion_client->live.store(companion.companion.get());
  }

  // Hands out the very clients set up above, not copies of them, so that whatever a command does
  // lands in the logs that calls() reads.
  TestClients clients() {
    TestClients s;
    s.room = room;
    s.platform = account;
    s.companion = companion_client;
    return s;
  }

  // What the bodies did since the last look, in a fixed order of sources.
  std::vector<std::string> calls() {
    // Lines are grouped by source and not by time: a command that touched the platform first and
    // the room second would still list the room first. Each look moves the seen marks forward, so
    // asking twice in a row gives an empty second list.
    std::vector<std::string> out;
    // The exchange reads and clears in one step, so a start that arrives in between is kept for
    // the next look.
    for (int n = room_starts.exchange(0); n > 0; --n) out.push_back("room connects");
    std::vector<std::string> texts;
    {
      // The texts are copied under the lock and turned into lines after it is released.
      std::lock_guard lock(room->room.mu);
      texts = room->room.shared->outgoing;
    }
    for (size_t i = seen_room; i < texts.size(); ++i) out.push_back("room " + texts[i]);
    seen_room = texts.size();
    auto asked = platform.platform.requests();
    // A body is added only when there is one. A bare request reads "platform GET
    // /auth/desktop/me", one with a body reads "platform POST /api/x false".
    for (size_t i = seen_platform; i < asked.size(); ++i)
      out.push_back("platform " + asked[i].method + " " + asked[i].target + (asked[i].body.empty() ? "" : " " + asked[i].body));
    seen_platform = asked.size();
    auto served = companion.service.server().requests();
    for (size_t i = seen_companion; i < served.size(); ++i)
      out.push_back("companion " + served[i].method + " " + served[i].target + (served[i].body.empty() ? "" : " " + served[i].body));
    seen_companion = served.size();
    for (size_t i = seen_threads; i < companion.threads.size(); ++i) out.push_back("companion thread " + companion.threads[i].first);
    seen_threads = companion.threads.size();
    // Events are reported by name alone, so a change in their payload does not show up in these
    // tests.
    auto events = companion.shell().emitted();
    for (size_t i = seen_events; i < events.size(); ++i) out.push_back("companion event " + events[i].event);
    seen_events = events.size();
    return out;
  }
};

// One command call and everything it must cause. An empty call list means that no source recorded
// anything, which fits both refused calls and answers given from local state. The answer is
// compared as exact text, so key order and number format count: it is the result's JSON when ok is
// true and the error text otherwise.
struct Case {
  std::string command;
  std::string args;
  std::vector<std::string> calls;  // what the bodies did, in order
  bool ok;
  std::string answer;
};

// The rows share one Seams and one CommandWorld and run from top to bottom, so later rows rely on
// what earlier ones left behind. The first kestrova_dino_state finds no records and the second
// finds those of the two refreshes; maproom_state is read before create and join clear the room
// code; logout comes last. A row put in the middle can change what the rows below it should
// expect.
TEST(SeamCommandsTest, EveryCommandOfLaterSubsystemsCallsItsSeam) {
  Seams seams;
  // maproom_add_mark is called without arguments and takes its place from here: lat 125000, long
  // -3456.5.
  seams.sample = maproom::WorldSample{125000, -3456.5, 0};
  // Bits 0 and 3 are set, and voice_ptt_buttons answers Mouse1 and Mouse4: bit n stands for button
  // n + 1.
  seams.room->ptt_buttons->readable = 0b1001;
  const std::string companion = seams.companion.service.base_url();
  // The asset rows turn on this prefix. An address on another host is refused as invalid-url with
  // no request, while one built from the prefix reaches the fake server and brings back its 404.
  seams.companion_client->asset_prefix = companion + "/cdn/skinviewer/";
  // The server gives the list alone; the other three fields in kGarage are filled in by the body.
  seams.companion.service.script("GET", "/api/overlay/garage", Reply::json(R"({"dinos":[]})"));
  // These are the paths as the server receives them, with the id percent-encoded: "../x y" arrives
  // as ..%2Fx%20y and "a/b" as a%2Fb, so a slash inside an id cannot start a new path segment.
  // Three dots are an ordinary id and go through unchanged.
  for (std::string path : {"/api/overlay/garage/park", "/api/overlay/garage/42/sell", "/api/overlay/garage/..%2Fx%20y/rename",
                           "/api/overlay/garage/a%2Fb/restore", "/api/overlay/garage/.../sell"})
    seams.companion.service.script("POST", path, Reply::json(R"({"status":"done"})"));
  const std::string kBadGarageId = R"(invalid-garage-id: a garage id cannot be empty, "." or "..")";
  const std::string kGarage = R"({"dinos":[],"sellingEnabled":false,"liveSwap":false,"currencyName":null})";
  // Repeats the values the constructor put into the shared state. Lists with nothing in them are
  // written as [] and unset fields as null; neither is left out.
  const std::string kInRoom =
      R"({"connected":true,"room":"AB12CD","playerId":"me","players":[],"marks":[],"notes":[],"lines":[],)"
      R"("ownerDiscordId":null,"allowSavedOverlays":false,"error":null,"status":null})";
  // The fake platform's records as the bodies pass them on: the catalogue with its keys in
  // order, the vault and the live character with every field of their records.
  const std::string kCover =
      "data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg' width='320' height='160'>"
      "<rect width='320' height='160' fill='%23364725'/><circle cx='80' cy='80' r='50' fill='%23e6c35c'/></svg>";
  // Optional keys appear only on the entries that have them, such as "awaiting" on troodon and
  // "pending" on herbivoros. The vault records below differ: there a missing value is written as
  // null.
  const std::string kCatalogue =
      R"({"categories":[{"blurb":"Carnívoros y herbívoros del servidor.","id":"especies","image":")" + kCover +
      R"(","kicker":"Fichas","sections":[{"hint":"Tabla ordenable","id":"ranking","kind":"page","title":"Ranking de mutaciones"},)"
      R"({"hint":"Depredadores","id":"carnivoros","items":[{"hint":"Rápido","id":"carnotaurus","title":"Carnotaurus"},)"
      R"({"awaiting":true,"id":"troodon","title":"Troodon"}],"kind":"hub","title":"Carnívoros"},)"
      R"({"id":"herbivoros","kind":"page","pending":true,"title":"Herbívoros"}],"title":"Especies"},)"
      R"({"blurb":"Primeros pasos.","id":"guias","kicker":"Aprender","sections":[{"id":"inicio","kind":"page","title":"Primeros pasos"}],)"
      R"("title":"Guías"}]})";
  // Absence takes two forms here. "cause" and "reason" are left out of events without them, while
  // growth, revivals and species stay in the purged event as null.
  const std::string kHistory =
      R"({"events":[{"cause":"Caída","eventType":"death","growth":0.64,"id":"e-1","occurredAt":1699990000000,"revivals":1,)"
      R"("species":"Allosaurus"},{"eventType":"revived","growth":0.64,"id":"e-2","occurredAt":1699995000000,"revivals":1,)"
      R"("species":"Allosaurus"},{"eventType":"purged","growth":null,"id":"e-3","occurredAt":1699999000000,"reason":"manual",)"
      R"("revivals":null,"species":null}]})";
  // A vault character that names only its species and place: every other field is null.
  auto placed = [](std::string species, std::string location) {
    // Both arguments are pasted in as JSON text, so a species name must bring its own quotes: slot
    // 1 passes "Carnotaurus" with quotes, slot 4 a bare null. The order of the keys has to match
    // the answer's.
    return R"({"species":)" + species +
           R"(,"classPath":null,"gender":null,"growth":null,"health":null,"stamina":null,"hunger":null,"thirst":null,)"
           R"("oxygen":null,"blood":null,"lockedDamage":null,"food":null,"waterLevel":null,"rottenValue":null,"isPrime":null,)"
           R"("primeElder":null,"elderStacks":null,"malnutrition":null,"mutations":null,"parentMutations":null,)"
           R"("elderMutationsA":null,"elderMutationsB":null,"unlockRequiredMutations":null,"nutrients":null,"location":)" +
           location +
           R"(,"skin":null,"extended":null,"maxHealth":null,"maxStamina":null,"maxHunger":null,"maxThirst":null,"primeData":null})";
  };
  // The list goes from slot 2 to slot 4, so a slot is known by its "slot" text and not by its
  // position. Slot 2 has no character record at all; slot 4 has one with a null species although
  // the slot itself says Troodon. A growth of 1.2 is passed on without being cut to 1.
  const std::string kStorage =
      R"({"capacity":6,"extraSlots":0,"membershipSlots":2,"baseSlots":4,"maxExtraSlots":4,"slotCostTolv":50,"slots":[)"
      R"({"slot":"1","classPath":"BP_Carnotaurus_C","species":"Carnotaurus","growth":0.82,"isFemale":true,"isPrime":true,)"
      R"("label":"Roja","protected":false,"dinosaur":)" +
      placed(R"("Carnotaurus")", R"({"x":120500.0,"y":-33200.0,"z":null})") +
      R"(},{"slot":"2","classPath":null,"species":"Tyrannosaurus","growth":1.2,"isFemale":false,"isPrime":null,"label":null,)"
      R"("protected":true,"dinosaur":null},{"slot":"4","classPath":null,"species":"Troodon","growth":null,"isFemale":null,)"
      R"("isPrime":null,"label":null,"protected":null,"dinosaur":)" +
      placed("null", R"({"x":0.0,"y":0.0,"z":null})") +
      R"(}],"inGame":true,"liveSpecies":"BP_Carnotaurus_C","cached":false,"stale":false,"message":null})";
  // The place is given twice and the two must agree: lat equals location.y (-120500), long equals
  // location.x (310250) and alt equals location.z (4200).
  const std::string kLive =
      R"({"online":true,"inGame":true,"hasLiveDino":true,"name":"Rexa","lat":-120500.0,"long":310250.0,"alt":4200.0,)"
      R"("lastUpdate":1766800000000,"source":"rcon","modError":null,"dinosaur":{"species":"Tyrannosaurus",)"
      R"("classPath":"/Game/Dinos/BP_Tyrannosaurus.BP_Tyrannosaurus_C","gender":"female","growth":0.574,"health":0.8,)"
      R"("stamina":0.5,"hunger":0.25,"thirst":0.9,"oxygen":null,"blood":null,"lockedDamage":null,"food":null,)"
      R"("waterLevel":null,"rottenValue":null,"isPrime":true,"primeElder":null,"elderStacks":2,"malnutrition":null,)"
      R"("mutations":["Hemomania","Reinforced Tendons"],"parentMutations":null,"elderMutationsA":null,"elderMutationsB":null,)"
      R"("unlockRequiredMutations":null,"nutrients":{"carbValue":41.6,"proteinValue":72.2,"lipidValue":18.9},)"
      R"("location":{"x":310250.0,"y":-120500.0,"z":4200.0},"skin":null,"extended":null,"maxHealth":9000.0,)"
      R"("maxStamina":400.0,"maxHunger":300.0,"maxThirst":250.0,"primeData":{"cond1":true,"cond2":true,"cond3":false}},)"
      R"("error":null,"message":null})";
  // Both kestrova_dino_state rows expect this time as fetchedAtMs, so it must be set before the
  // table runs.
  seams.platform.clock.set_unix_millis(1766800123456);
  // Both chat rows get this same reply; they differ in what is sent. pageContext becomes "overlay"
  // when omitted, and the locale "es" and an empty website are added in either case.
  const std::string kTolv = R"({"content":"Hola","threadId":"t-1","actions":[{"kind":"open"}],"error":null})";
  // An omitted argument and an explicit null give the same default: voice_set_presence sends range
  // "normal" both ways, and a null section is left out of the page query. Some input is normalised
  // before it is sent: friends_api turns "get" into GET and a null POST body into {}, though a
  // body of false goes out as it is, and maproom_join sends ab12cd as AB12CD. Rows that fail with
  // an empty call list are refused before anything is queued or requested.
  const std::vector<Case> cases = {
      {"maproom_state", "{}", {"room connects"}, true, kInRoom},
      {"maproom_add_mark", "{}", {R"(room {"type":"mark","action":"add","lat":125000,"long":-3456.5})"}, true, "null"},
      {"maproom_add_mark_px", R"({"px":0,"py":0,"label":"x"})",
       {R"(room {"action":"add","label":"x","lat":-607000.0,"long":-505000.0,"type":"mark"})"}, true, "null"},
      {"maproom_add_note_px", R"({"px":0,"py":0,"text":"hola"})",
       {R"(room {"action":"add","lat":-607000.0,"long":-505000.0,"text":"hola","type":"note"})"}, true, "null"},
      {"maproom_add_line_px", R"({"points":[{"px":0,"py":0},{"px":7800,"py":7817}]})",
       {R"(room {"action":"add","points":[{"lat":-607000.0,"long":-505000.0},{"lat":509000.0,"long":607000.0}],"type":"line"})"},
       true, "null"},
      {"maproom_add_line_px", R"({"points":[]})", {}, false, "La línea necesita al menos dos puntos."},
      {"maproom_remove_overlay", R"({"kind":"mark","id":"m1"})", {R"(room {"action":"remove","id":"m1","type":"mark"})"},
       true, "null"},
      {"maproom_clear_overlays", R"({"kind":"line"})", {R"(room {"action":"clear","type":"line"})"}, true, "null"},
      {"maproom_set_color", R"({"color":"#00ff00"})", {R"(room {"color":"#00ff00","type":"color"})"}, true, "null"},
      {"maproom_set_profile_loaded", R"({"profileId":"p","loaded":true})", {}, false, "INVALID_PROFILE"},
      {"maproom_set_profile_loaded", R"({"profileId":"00000000-0000-4000-8000-00000000000a","loaded":true})",
       {R"(room {"profileId":"00000000-0000-4000-8000-00000000000a","type":"load_profile"})"}, true, "null"},
      {"maproom_set_allow_profiles", R"({"allow":false})", {R"(room {"allowSavedOverlays":false,"type":"room_settings"})"}, true,
       "null"},
      {"maproom_send_json", R"({"payload":"{}"})", {"room {}"}, true, "null"},
      {"maproom_friends_presence", "{}", {R"(room {"type":"presence_hello"})"}, true, "null"},
      {"voice_set_presence", R"({"active":true})", {R"(room {"active":true,"range":"normal","type":"voice_presence"})"},
       true, "null"},
      {"voice_set_presence", R"({"active":true,"range":null})",
       {R"(room {"active":true,"range":"normal","type":"voice_presence"})"}, true, "null"},
      {"voice_set_range", R"({"range":"near"})", {R"(room {"range":"near","type":"voice_range"})"}, true, "null"},
      {"voice_set_presence", R"({"active":false,"range":"far"})",
       {R"(room {"active":false,"range":"far","type":"voice_presence"})"}, true, "null"},
      {"voice_set_share", R"({"field":"shareName","enabled":true})",
       {R"(room {"enabled":true,"field":"shareName","type":"voice_share"})"}, true, "null"},
      {"voice_ptt_buttons", "{}", {}, true, R"(["Mouse1","Mouse4"])"},
      {"voice_track_ready", "{}", {R"(room {"type":"voice_track_ready"})"}, true, "null"},
      {"maproom_create", "{}", {R"(room {"type":"create","forceNew":true})"}, true,
       R"({"connected":true,"room":null,"playerId":"me","players":[],"marks":[],"notes":[],"lines":[],)"
       R"("ownerDiscordId":null,"allowSavedOverlays":false,"error":null,"status":"creating"})"},
      {"maproom_join", R"({"room":"ab12cd"})", {R"(room {"type":"join","room":"AB12CD"})"}, true,
       R"({"connected":true,"room":null,"playerId":"me","players":[],"marks":[],"notes":[],"lines":[],)"
       R"("ownerDiscordId":null,"allowSavedOverlays":false,"error":null,"status":"joining"})"},
      {"maproom_join", R"({"room":"bad"})", {}, false, "invalid-room"},
      {"maproom_leave", "{}", {R"(room {"type":"room_leave"})"}, true, "null"},
      {"kestrova_auth_state", R"({"forceRefresh":true})", {"platform GET /auth/desktop/me"}, true,
       R"({"loggedIn":true,"guildMember":true,"onKestrovaServer":false,"user":{"id":"u-abc","displayName":"Rexa",)"
       R"("discordDisplayName":"rexa#1","steamId":"76561190000000001","steamName":"Rexa","steamVerified":true,)"
       R"("avatarUrl":null},"error":null})"},
      {"vornpilot_state", "{}", {}, true, R"({"loggedIn":false,"authMode":"legacy","tokenPresent":true,"lastUpdate":null})"},
      {"vornpilot_apply", "{}", {}, true, "null"},
      {"vornpilot_cancel_login", "{}", {}, true, "null"},
      // asynchronous
      {"friends_api", R"({"method":"get","path":"/api/x"})", {"platform GET /api/x"}, false, "not-found"},
      {"friends_api", R"({"method":"POST","path":"/api/x","body":null})", {"platform POST /api/x {}"}, false, "not-found"},
      {"friends_api", R"({"method":"POST","path":"/api/x","body":false})", {"platform POST /api/x false"}, false,
       "not-found"},
      {"pergaminos_page", R"({"cat":"c"})", {"platform GET /api/public/pergaminos/page?cat=c&locale=es"}, true,
       R"({"markdown":"Texto simple.\nSegunda línea.","title":"Sin contenido"})"},
      {"pergaminos_page", R"({"cat":"c","section":null,"entry":"e","locale":"en"})",
       {"platform GET /api/public/pergaminos/page?cat=c&locale=en&entry=e"}, true,
       R"({"markdown":"Texto simple.\nSegunda línea.","title":"Sin contenido"})"},
      {"kestrova_dino_state", "{}", {}, true, R"({"live":null,"storage":null,"fetchedAtMs":1766800123456})"},
      {"pergaminos_catalog", "{}", {"platform GET /api/public/pergaminos"}, true, kCatalogue},
      {"kestrova_graveyard", R"({"history":true})", {"platform GET /api/me/graveyard/history"}, true, kHistory},
      {"kestrova_graveyard_action", R"({"action":"revive","graveId":"g"})",
       {R"(platform POST /api/me/graveyard/revive {"graveId":"g"})"}, false, "GRAVE_NOT_FOUND"},
      {"kestrova_graveyard_action", R"({"action":"burn","graveId":"g"})", {}, false, "unsupported graveyard action"},
      {"kestrova_storage_action", R"({"action":"restore","slot":"2"})",
       {R"(platform POST /api/me/storage/restore {"slot":"2"})"}, true, R"({"ok":true})"},
      {"kestrova_storage_action", R"({"action":"swap","slot":"2"})", {}, false, "unsupported storage action"},
      {"kestrova_refresh_storage", R"({"force":true})", {"platform GET /api/me/storage?sync=1"}, true, kStorage},
      {"kestrova_refresh_storage", R"({"force":false})", {"platform GET /api/me/storage"}, true, kStorage},
      {"kestrova_refresh_live", "{}", {"platform GET /api/me/live-dino"}, true, kLive},
      // The cached state now holds what the two refreshes fetched.
      {"kestrova_dino_state", "{}", {}, true,
       R"({"live":)" + kLive + R"(,"storage":)" + kStorage + R"(,"fetchedAtMs":1766800123456})"},
      {"kestrova_tolv_chat", R"({"message":"hola"})",
       {R"(platform POST /api/me/tolv/chat {"message":"hola","pageContext":"overlay","locale":"es","website":""})"}, true, kTolv},
      {"kestrova_tolv_chat", R"({"message":"m","pageContext":"library"})",
       {R"(platform POST /api/me/tolv/chat {"message":"m","pageContext":"library","locale":"es","website":""})"}, true, kTolv},
      {"vornpilot_login", R"({"domain":"http://x"})", {}, false, "Domain phải bắt đầu bằng https://"},
      {"vornpilot_token_login", "{}", {"companion thread vornpilot-steam-login"}, true, "null"},
      // A plain-http domain is the body's own refusal, before any request.
      {"vornpilot_set_cookie", R"({"domain":")" + companion + R"(","cookie":"c=1"})", {}, false, "invalid-url"},
      {"vornpilot_set_token", R"({"token":"t"})", {"companion GET /api/overlay/me"}, false, "invalid-token"},
      {"vornpilot_overlay_map", "{}", {"companion GET /api/overlay/map"}, true,
       R"({"available":false,"reason":"disabled","categories":[],"pois":[]})"},
      {"vornpilot_cdn_asset", R"({"url":"https://v/cdn/skinviewer/a.glb"})", {}, false, "invalid-url"},
      {"vornpilot_cdn_asset", json::write(json::Value{{"url", companion + "/cdn/skinviewer/a.glb"}}),
       {"companion GET /cdn/skinviewer/a.glb"}, false, "HTTP 404 Not Found"},
      {"vornpilot_asset_prefix", "{}", {}, true, json::write(json::Value(companion + "/cdn/skinviewer/"))},
      {"vornpilot_garage", "{}", {"companion GET /api/overlay/garage"}, true, kGarage},
      {"vornpilot_garage_park", "{}", {R"(companion POST /api/overlay/garage/park {"step":"start"})"}, true,
       R"({"status":"done"})"},
      {"vornpilot_garage_sell", R"({"id":"42"})", {"companion POST /api/overlay/garage/42/sell {}"}, true,
       R"({"status":"done"})"},
      {"vornpilot_garage_rename", R"({"id":"../x y","name":"Rex"})",
       {R"(companion POST /api/overlay/garage/..%2Fx%20y/rename {"name":"Rex"})"}, true, R"({"status":"done"})"},
      {"vornpilot_garage_restore", R"({"id":"a/b"})", {"companion POST /api/overlay/garage/a%2Fb/restore {}"}, true,
       R"({"status":"done"})"},
      // Dot segments and an empty id would leave the id's segment: refused before any request.
      {"vornpilot_garage_sell", R"({"id":".."})", {}, false, kBadGarageId},
      {"vornpilot_garage_rename", R"({"id":".","name":"Rex"})", {}, false, kBadGarageId},
      {"vornpilot_garage_restore", R"({"id":""})", {}, false, kBadGarageId},
      {"vornpilot_garage_sell", R"({"id":"..."})", {"companion POST /api/overlay/garage/.../sell {}"}, true,
       R"({"status":"done"})"},
      {"vornpilot_logout", "{}", {"companion event settings://changed"}, true, "null"},
  };
  // Declared after seams and so destroyed before it, while the clients it was given still have
  // their worlds.
  CommandWorld w(seams.clients());
  for (const Case& c : cases) {
    // The rows all fail on the same source lines, so the trace is what tells which command and
    // arguments were running.
    SCOPED_TRACE(c.command + " " + c.args);
    Answer a = w.call(c.command, c.args);
    EXPECT_EQ(a.ok, c.ok);
    EXPECT_EQ(a.text, c.answer);
    // This look is also what moves the seen marks on. If a row skipped it, that row's calls would
    // be counted against the next one.
    EXPECT_EQ(seams.calls(), c.calls);
  }
  EXPECT_EQ(w.state->features.value("vornpilot_login").value(), 2u);  // counted even when the body fails
}

TEST(SeamCommandsTest, RefusedArgumentsReachNoSeam) {
  Seams seams;
  CommandWorld w(seams.clients());
  // Each pair has an argument that cannot be decoded: a point without py, no history flag, no
  // domain, no active flag, and a mode that is a number.
  for (auto [command, args] : std::vector<std::pair<std::string, std::string>>{
           {"maproom_add_line_px", R"({"points":[{"px":1}]})"},
           {"kestrova_graveyard", "{}"},
           {"vornpilot_login", "{}"},
           {"voice_set_presence", R"({"range":"far"})"},
           {"kestrova_storage_action", R"({"action":"a","slot":"1","mode":3})"},
       }) {
    EXPECT_FALSE(w.call(command, args).ok) << command;
  }
  // One look after the loop covers all five calls. It also shows that building a Seams leaves
  // nothing in the logs, since nothing was read out before.
  EXPECT_TRUE(seams.calls().empty());
  // Zero here, while the table test counts a login whose body fails: a use is counted once its
  // arguments are accepted, whatever the body then answers.
  EXPECT_EQ(w.state->features.value("vornpilot_login").value(), 0u);
}

TEST(SeamCommandsTest, WithoutAStoredTokenNoRequestIsMade) {
  Seams seams;
  // Deleted through the account, which owns the session by now. The test stops if this fails,
  // because with a token still stored the calls below would get other answers.
  ASSERT_TRUE(kestrova::delete_platform_token(seams.account->session->tokens));
  CommandWorld w(seams.clients());
  EXPECT_EQ(w.call("kestrova_graveyard", R"({"history":false})").text, "not logged in");
  // "a" is not a supported action, yet the answer is about the login: the token is checked before
  // the action. With a token stored, the table test gets "unsupported storage action" for an
  // unknown one.
  EXPECT_EQ(w.call("kestrova_storage_action", R"({"action":"a","slot":"1"})").text, "not logged in");
  EXPECT_TRUE(seams.calls().empty());
}

}  // namespace
}  // namespace vo::test
