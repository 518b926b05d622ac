// A small room service for trying program instances against each other on one machine:
// every text frame a client sends is relayed to the other connected clients.
//
//   vo_room_service [--tls] [--port N] [--platform] [--rooms]
//
// --platform also answers the fake platform's web API (the fixture accounts, voice and saved
// profiles) at the same address, so one program signs in and reaches its room there.
// --rooms answers as the room service does for its own client: a "create" or "join" with the
// room, an added, removed or cleared mark, note or line with the item as every member sees it.
//
// Prints the base URL (for VAELMOR_KESTROVA_URL; with --tls also the CA file for
// VAELMOR_CA_FILE) and runs until standard input closes.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "src/base/json.h"
#include "tests/support/fake_platform.h"
#include "tests/support/http_server.h"
#include "tests/support/room_server.h"

namespace {

using vo::json::Value;

// One player per service: enough for a program trying its room alone.
constexpr std::string_view kPlayer = "player-1";

std::vector<std::string> room_answer(const std::string& text, std::atomic<int>& counter) {
  auto parsed = vo::json::parse(text);
  if (!parsed || !parsed->is_object() || !parsed->contains("type") || !(*parsed)["type"].is_string()) return {};
  const Value& m = *parsed;
  const std::string type = m["type"].get<std::string>();
  auto num = [&](const char* k) { return m.contains(k) && m[k].is_number() ? m[k].get<double>() : 0.0; };

  if (type == "create" || type == "join") {
    std::string room = type == "join" && m.contains("room") && m["room"].is_string()
                           ? m["room"].get<std::string>()
                           : "E2E" + std::to_string(100 + counter.fetch_add(1));
    Value player{{"id", kPlayer}, {"name", "Rexa"}, {"color", "#c8e476"}, {"dinosaur", "Troodon"}};
    Value answer{{"type", type == "create" ? "created" : "joined"},
                 {"room", room},
                 {"playerId", kPlayer},
                 {"ownerDiscordId", "u-abc"},
                 {"allowSavedOverlays", true},
                 {"players", Value::array({player})},
                 {"marks", Value::array()},
                 {"notes", Value::array()},
                 {"lines", Value::array()}};
    return {vo::json::write(answer)};
  }
  if (type != "mark" && type != "note" && type != "line") return {};
  const std::string action = m.contains("action") && m["action"].is_string() ? m["action"].get<std::string>() : "";
  Value answer{{"type", type}, {"action", action}, {"playerId", kPlayer}};
  if (action == "add") {
    Value item{{"id", type.substr(0, 1) + std::to_string(counter.fetch_add(1))}, {"playerId", kPlayer}};
    if (type == "line") {
      item["points"] = m.contains("points") ? m["points"] : Value::array();
    } else {
      item["lat"] = num("lat");
      item["long"] = num("long");
      if (type == "mark") {
        item["label"] = m.contains("label") ? m["label"] : Value("");
        item["ownerName"] = "Rexa";
      } else {
        item["text"] = m.contains("text") ? m["text"] : Value("");
      }
    }
    answer[type] = std::move(item);
  } else if (action == "remove") {
    answer["id"] = m.contains("id") ? m["id"] : Value();
  }
  return {vo::json::write(answer)};
}

}  // namespace

int main(int argc, char** argv) {
  auto mode = vo::test::RoomServer::Mode::Plain;
  uint16_t port = 0;
  bool platform = false;
  bool rooms = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--tls") mode = vo::test::RoomServer::Mode::Tls;
    else if (a == "--port" && i + 1 < argc) port = static_cast<uint16_t>(std::atoi(argv[++i]));
    else if (a == "--platform") platform = true;
    else if (a == "--rooms") rooms = true;
    else {
      std::fprintf(stderr, "usage: %s [--tls] [--port N] [--platform] [--rooms]\n", argv[0]);
      return 2;
    }
  }
  vo::test::RoomServer server(mode, port);
  server.set_relay(true);
  std::unique_ptr<vo::test::FakePlatform> fixture;
  if (platform) {
    fixture = std::make_unique<vo::test::FakePlatform>(vo::test::default_fixture_accounts(),
                                                       vo::test::HttpServer::Mode::Plain);
    server.set_http([p = fixture.get()](const vo::test::RecordedRequest& r) { return p->answer(r); });
  }
  auto counter = std::make_shared<std::atomic<int>>(1);
  if (rooms) server.set_responder([counter](const std::string& text) { return room_answer(text, *counter); });
  std::printf("base URL %s\n", server.base_url().c_str());
  if (mode == vo::test::RoomServer::Mode::Tls)
    std::printf("CA file %s\n", vo::test::HttpServer::ca_file().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.stop();
  return 0;
}
