/*
 * Routes a recorded request to a canned JSON answer by comparing its method and path in sequence,
 * and returns none when nothing matches so that the caller can try elsewhere. Public endpoints are
 * answered first, then the bearer is checked, and the account endpoints run under one lock. The
 * vault, the graveyard and a poll counter live in PlatformTabs and keep their changes between
 * requests. The other documents are built afresh for each request, so posting to their endpoints
 * leaves them as they were.
 */
#include "tests/support/fake_platform_tabs.h"

#include <mutex>
#include <string>

#include "src/base/json.h"

namespace vo::test {

namespace {

using json::Value;

// The slots cover uneven data: one complete entry, one with growth above 1 and no classPath, and
// one with null growth whose nested dinosaur has no species. Slot "3" is left out, so position in
// the array is not the slot number ("4" is at index 2). The capacity adds up: 4 base + 2
// membership + 0 extra = 6.
Value fixture_storage() {
  return Value::parse(R"({
    "capacity": 6, "extraSlots": 0, "membershipSlots": 2, "baseSlots": 4, "maxExtraSlots": 4, "slotCostTolv": 50,
    "slots": [
      {"slot": "1", "species": "Carnotaurus", "classPath": "BP_Carnotaurus_C", "growth": 0.82, "isFemale": true,
       "isPrime": true, "label": "Roja", "protected": false,
       "dinosaur": {"species": "Carnotaurus", "location": {"x": 120500.0, "y": -33200.0}}},
      {"slot": "2", "species": "Tyrannosaurus", "growth": 1.2, "isFemale": false, "protected": true},
      {"slot": "4", "species": "Troodon", "growth": null, "dinosaur": {"location": {"x": 0, "y": 0}}}
    ],
    "inGame": true, "liveSpecies": "BP_Carnotaurus_C", "cached": false, "stale": false, "message": null
  })");
}

// Times here are in seconds. Grave g-1 has availableAt equal to serverTime, the exact boundary,
// while g-2 has used 3 of 3 revivals and names its species through classPath alone. vaultUsed
// matches the three slots of the storage fixture but is a fixed number, which later saves and
// deletes do not move.
Value fixture_graveyard() {
  return Value::parse(R"({
    "graves": [
      {"graveId": "g-1", "species": "Allosaurus", "growth": 0.64, "revivals": 1, "availableAt": 1700000000,
       "capturedAt": 1699990000, "cause": "Caída"},
      {"graveId": "g-2", "classPath": "BP_Stegosaurus_C", "growth": null, "revivals": 3, "availableAt": 0,
       "capturedAt": 1699000000, "cause": null}
    ],
    "serverTime": 1700000000, "capacity": 5, "reviveCooldownSeconds": 1800, "maxRevivals": 3,
    "vaultUsed": 3, "vaultCapacity": 6
  })");
}

// Times here are in milliseconds, unlike the graveyard: the death at 1699990000000 is g-1's
// capturedAt of 1699990000 times 1000. The purged event carries nulls and a "reason" in place of a
// "cause".
Value fixture_history() {
  return Value::parse(R"({"events": [
    {"id": "e-1", "eventType": "death", "species": "Allosaurus", "growth": 0.64, "revivals": 1, "cause": "Caída",
     "occurredAt": 1699990000000},
    {"id": "e-2", "eventType": "revived", "species": "Allosaurus", "growth": 0.64, "revivals": 1,
     "occurredAt": 1699995000000},
    {"id": "e-3", "eventType": "purged", "species": null, "growth": null, "revivals": null, "reason": "manual",
     "occurredAt": 1699999000000}
  ]})");
}

// Optional fields vary on purpose of coverage: the second category has no image, one section is
// "pending", one item is "awaiting", and only the hub section carries items.
Value fixture_catalogue() {
  return Value::parse(R"({"categories": [
    {"id": "especies", "title": "Especies", "kicker": "Fichas", "blurb": "Carnívoros y herbívoros del servidor.",
     "image": "/fixtures/cover.svg",
     "sections": [
       {"id": "ranking", "title": "Ranking de mutaciones", "kind": "page", "hint": "Tabla ordenable"},
       {"id": "carnivoros", "title": "Carnívoros", "kind": "hub", "hint": "Depredadores",
        "items": [
          {"id": "carnotaurus", "title": "Carnotaurus", "hint": "Rápido"},
          {"id": "troodon", "title": "Troodon", "awaiting": true}
        ]},
       {"id": "herbivoros", "title": "Herbívoros", "kind": "page", "pending": true}
     ]},
    {"id": "guias", "title": "Guías", "kicker": "Aprender", "blurb": "Primeros pasos.",
     "sections": [{"id": "inicio", "title": "Primeros pasos", "kind": "page"}]}
  ]})");
}

// The page of the ranking section holds a sortable ranking table; the Carnotaurus entry is
// HTML holding active content that must never run.
Value fixture_page(const std::string& query) {
  // Plain substring search, with no splitting of parameters. This test comes first, so a query
  // holding both section=ranking and entry=carnotaurus gets the ranking page.
  if (query.find("section=ranking") != std::string::npos) {
    Value page = Value::object();
    page["title"] = "Ranking de mutaciones";
    page["hint"] = "Temporada actual";
    page["href"] = "/pergaminos/especies/ranking";
    // The rows are out of order and mix forms that sort differently as text and as values: "10"
    // comes before "9" as text, "2,5" has a decimal comma, and one tier is a lowercase "s".
    page["markdown"] =
        "## Ranking\n\nLas **mejores** mutaciones por *dieta*.\n\n"
        "| # | Tier | Mutation | Diet | Notes |\n|---|---|---|---|---|\n"
        "| 10 | B | Hemomania | Carne | Sangrado |\n| 9 | s | Cellular Regeneration | Todas | Curación |\n"
        "| 2,5 | A | Featherweight | Carne | Sigilo |\n| 4 | C | Hydro Regeneration | Todas | Agua |\n"
        "| 1 | S | Enlarged Meniscus | Carne | Salto |\n| 7 | A | Reinforced Tendons | Todas | Carrera |\n\n"
        "- Actualizado cada semana\n- Votado por la comunidad";
    // The second image has no caption, and its src differs from the cover file used elsewhere in
    // these fixtures.
    page["images"] = Value::array({Value{{"src", "/fixtures/cover.svg"}, {"alt", "Portada"}, {"caption", "Portada"}},
                                   Value{{"src", "/fixtures/missing.png"}, {"alt", "Rota"}}});
    return page;
  }
  // The script, the onerror attribute and the javascript: link all set the same window flag, so
  // one check covers the three. The href starts with two slashes, which a browser resolves to
  // another host and not to a local path.
  if (query.find("entry=carnotaurus") != std::string::npos) {
    return Value{{"title", "Carnotaurus"},
                 {"hint", "Ficha de especie"},
                 {"href", "//other.host/steal"},
                 {"image", "/fixtures/cover.svg"},
                 {"html",
                  "<h2>Carnotaurus</h2><p id=\"ficha\">Depredador veloz.</p>"
                  "<script>window.__libraryScriptRan = true;</script>"
                  "<img src=\"x\" onerror=\"window.__libraryScriptRan = true\">"
                  "<a id=\"bad-link\" href=\"javascript:window.__libraryScriptRan = true\">enlace</a>"}};
  }
  // Any other query, an empty one included, gets this short page without hint, href or images.
  return Value{{"title", "Sin contenido"}, {"markdown", "Texto simple.\nSegunda línea."}};
}

// The draft colours body and detail1, the applied skin colours markings, and maleDisplay and fins
// have no colour in either. The remaining cooldown of 61000 ms is one second over a minute, which
// shows how a display rounds.
Value fixture_skin() {
  return Value::parse(R"({
    "channels": [{"id": "body", "label": "Cuerpo"}, {"id": "markings", "label": "Marcas"},
                 {"id": "detail1", "label": "Detalle"}, {"id": "maleDisplay", "label": "Display"},
                 {"id": "fins", "label": "Aletas"}],
    "draft": {"channels": {"body": {"hex": "#aa3300"}, "detail1": {"hex": "#00ff00"}}},
    "applied": {"channels": {"markings": {"hex": "#111111"}}},
    "cooldown": {"minutes": 90, "remainingMs": 61000, "tierLabel": "Oro"},
    "liveSpecies": "/Game/Dinos/BP_Carnotaurus.BP_Carnotaurus_C", "hasLiveDino": true
  })");
}

Reply json_reply(const Value& v, int status = 200) { return Reply::json(json::write(v), status); }

}  // namespace

// The header declares this type without its members, so callers pass it around but cannot read it.
// mu guards the three fields below it.
struct PlatformTabs {
  std::mutex mu;
  Value storage = fixture_storage();
  Value graveyard = fixture_graveyard();
  int transfer_polls = 0;
};

std::shared_ptr<PlatformTabs> make_platform_tabs() { return std::make_shared<PlatformTabs>(); }

// The order of the checks is part of the behaviour: public paths work without a bearer, paths
// outside /api/me/ yield none, and an unknown path under /api/me/ yields 401 when signed out but
// none when signed in.
std::optional<Reply> platform_tabs_answer(PlatformTabs& tabs, const RecordedRequest& r,
                                          const std::function<bool(const RecordedRequest&)>& signed_in) {
  const std::string& p = r.path;
  // The public endpoints.
  if (r.method == "GET" && p == "/api/public/pergaminos") return json_reply(fixture_catalogue());
  if (r.method == "GET" && p == "/api/public/pergaminos/page") return json_reply(fixture_page(r.query));
  // Tests the reader's line splitting: the first object ends in CRLF and is followed by a blank
  // line, the others end in a bare LF. The two token values join to "Hola".
  auto chat = [] {
    return Reply::text(200,
                       "{\"type\":\"token\",\"value\":\"Ho\"}\r\n\r\n{\"type\":\"token\",\"value\":\"la\"}\n"
                       "{\"type\":\"done\",\"threadId\":\"t-1\",\"actions\":[{\"kind\":\"open\"}]}\n",
                       "application/x-ndjson");
  };
  if (r.method == "POST" && p == "/api/public/tolv/chat") return chat();

  bool account = p.starts_with("/api/me/");
  if (!account) return std::nullopt;
  if (!signed_in(r)) return Reply::json(R"({"error":"LOGIN_REQUIRED"})", 401);
  // Taken after signed_in has returned, so that callback does not run under this lock. It is held
  // until the reply is built, because the stored documents are serialised from the shared state.
  std::lock_guard lock(tabs.mu);
  if (r.method == "POST" && p == "/api/me/tolv/chat") return chat();
  if (r.method == "GET" && p == "/api/me/storage") return json_reply(tabs.storage);
  if (r.method == "POST" && p.starts_with("/api/me/storage/")) {
    // 16 is the length of "/api/me/storage/", so "/api/me/storage/save" gives "save".
    std::string action = p.substr(16);
    auto body = json::parse(r.body);
    // The slot must be a JSON string: {"slot": 1} is refused. This runs before the action is
    // looked at, so an unknown action with a bad body gets 400 and not 404.
    if (!body || !body->is_object() || !body->contains("slot") || !(*body)["slot"].is_string())
      return Reply::json(R"({"error":"INVALID_SLOT"})", 400);
    std::string slot = (*body)["slot"].get<std::string>();
    // A reference into the shared document, so the edits below show in the next GET of the
    // storage.
    Value& slots = tabs.storage["slots"];
    if (action == "delete") {
      for (auto it = slots.begin(); it != slots.end(); ++it)
        if ((*it)["slot"] == slot) {
          // Erasing invalidates the iterator, so the loop has to stop here. A slot that is not
          // found still answers ok.
          slots.erase(it);
          break;
        }
      return json_reply(Value{{"ok", true}});
    }
    if (action == "save") {
      // Appends without looking for an entry of the same slot: saving "1" on the fixture leaves
      // two of them, and a delete then removes the earlier one.
      slots.push_back(Value{{"slot", slot}, {"species", "Carnotaurus"}, {"growth", 0.5}});
      return json_reply(Value{{"ok", true}});
    }
    // Acknowledged without touching the vault; the slot stays listed.
    if (action == "restore") return json_reply(Value{{"ok", true}});
    return Reply::json(R"({"error":"UNKNOWN_ACTION"})", 404);
  }
  if (r.method == "GET" && p == "/api/me/graveyard") return json_reply(tabs.graveyard);
  if (r.method == "GET" && p == "/api/me/graveyard/history") return json_reply(fixture_history());
  if (r.method == "POST" && (p == "/api/me/graveyard/revive" || p == "/api/me/graveyard/delete")) {
    auto body = json::parse(r.body);
    std::string id = body && body->is_object() && body->contains("graveId") && (*body)["graveId"].is_string()
                         ? (*body)["graveId"].get<std::string>()
                         : "";
    Value& graves = tabs.graveyard["graves"];
    // Revive and delete have the same effect here, which is to drop the grave. Repeating either
    // for g-1 therefore gets 404, unlike a repeated storage delete.
    for (auto it = graves.begin(); it != graves.end(); ++it)
      if ((*it)["graveId"] == id) {
        graves.erase(it);
        return json_reply(Value{{"ok", true}});
      }
    return Reply::json(R"({"error":"GRAVE_NOT_FOUND"})", 404);
  }
  if (r.method == "GET" && p == "/api/me/skin") return json_reply(fixture_skin());
  if (r.method == "POST" && (p == "/api/me/skin/draft" || p == "/api/me/skin/reset")) return json_reply(Value::object());
  if (r.method == "POST" && p == "/api/me/skin/apply") return Reply::json(R"({"error":"SKIN_COOLDOWN"})", 429);
  // Must stay ahead of the prefix match on "/api/me/charge-transfers/" below, which would
  // otherwise take this path as a poll.
  if (r.method == "GET" && p == "/api/me/charge-transfers/recipients")
    return json_reply(Value::parse(R"({"recipients": [
      {"discordId": "d-1", "displayName": "Ankylo", "available": 0},
      {"discordId": "d-2", "displayName": "Bronto", "available": 2},
      {"discordId": "d-3", "displayName": "Compy", "available": null}]})"));
  if (r.method == "POST" && p == "/api/me/charge-transfers") {
    // Starts the count again so that a new transfer is pending first. The counter is shared: polls
    // count together whatever id their path carries.
    tabs.transfer_polls = 0;
    return json_reply(Value{{"pending", true}, {"transfer", Value{{"status", "pending"}}}});
  }
  if (r.method == "GET" && p.starts_with("/api/me/charge-transfers/")) {
    // Pending on the first poll, done on the second.
    bool done = ++tabs.transfer_polls >= 2;
    return json_reply(Value{{"transfer", Value{{"status", done ? "succeeded" : "pending"}}}});
  }
  return std::nullopt;
}

}  // namespace vo::test
