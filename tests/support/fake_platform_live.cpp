// The fake platform's live character: GET /api/me/live-dino (full) and ?fast=1 (the quick
// answer, which leaves the maxima out, as the platform may).
#include <functional>
#include <optional>
#include <string>

#include "tests/support/fake_platform.h"

namespace vo::test {

namespace {

// The adjacent pieces join into one JSON text, so the comma between two of them has to stay inside
// the quotes. The position appears twice: "lat" equals location.y (-120500) and "long" equals
// location.x (310250), so change both places together.
constexpr const char* kLiveFull = R"({"online":true,"inGame":true,"hasLiveDino":true,"name":"Rexa",)"
    R"("lat":-120500.0,"long":310250.0,"alt":4200.0,"lastUpdate":1766800000000,"source":"rcon",)"
    R"("dinosaur":{"species":"Tyrannosaurus","classPath":"/Game/Dinos/BP_Tyrannosaurus.BP_Tyrannosaurus_C",)"
    R"("gender":"female","growth":0.574,"health":0.8,"stamina":0.5,"hunger":0.25,"thirst":0.9,)"
    R"("isPrime":true,"elderStacks":2,"mutations":["Hemomania","Reinforced Tendons"],)"
    R"("nutrients":{"carbValue":41.6,"proteinValue":72.2,"lipidValue":18.9},)"
    R"("location":{"x":310250.0,"y":-120500.0,"z":4200.0},)"
    R"("maxHealth":9000,"maxStamina":400,"maxHunger":300,"maxThirst":250,)"
    R"("primeData":{"cond1":true,"cond2":true,"cond3":false}}})";

// Besides the maxima this leaves out lastUpdate, isPrime, elderStacks, mutations, nutrients,
// location and primeData. The fields it keeps hold the same values as the full text.
constexpr const char* kLiveFast = R"({"online":true,"inGame":true,"hasLiveDino":true,"name":"Rexa",)"
    R"("lat":-120500.0,"long":310250.0,"alt":4200.0,"source":"rcon",)"
    R"("dinosaur":{"species":"Tyrannosaurus","classPath":"/Game/Dinos/BP_Tyrannosaurus.BP_Tyrannosaurus_C",)"
    R"("gender":"female","growth":0.574,"health":0.8,"stamina":0.5,"hunger":0.25,"thirst":0.9}})";

}  // namespace

std::string fake_live_dino_full_text() { return kLiveFull; }

std::optional<Reply> fake_live_dino_answer(const RecordedRequest& r, const std::function<bool(std::string_view)>& signed_in) {
  if (r.method != "GET" || r.path != "/api/me/live-dino") return std::nullopt;
  auto h = r.header("Authorization");
  // The order matters: the header is dereferenced after the test that it exists, and substr(7)
  // drops the seven characters of "Bearer " once that prefix is confirmed.
  if (!h || !h->starts_with("Bearer ") || !signed_in(std::string_view(*h).substr(7)))
    return Reply::json(R"({"error":"unauthorized"})", 401);
  // The whole query is compared, so "fast=1&x=2" gets the full text.
  return Reply::json(r.query == "fast=1" ? kLiveFast : kLiveFull);
}

}  // namespace vo::test
