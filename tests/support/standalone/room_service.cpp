// A small room service for trying program instances against each other on one machine:
// every text frame a client sends is relayed to the other connected clients.
//
//   vo_room_service [--tls] [--port N]
//   vo_room_service --platform [--port N]
//
// With --platform it plays the platform on one plain port instead: rooms (create, join,
// marks, notes, lines, positions) over "/ws" and the fixture accounts' sign-in and account
// answers for everything else, so signed-in program instances can share a room.
// Prints the base URL (for VAELMOR_KESTROVA_URL; with --tls also the CA file for
// VAELMOR_CA_FILE) and runs until standard input closes. With --platform, lines on standard
// input move a player that the service itself plays:
//   player join CODE     it joins the room CODE
//   player mark LABEL    it puts a mark labelled LABEL
//   player burst N       it sends N positions at once, a step east each, the k-th with the
//                        creature "Paso k", so the room's last state names the last of them
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "src/base/json.h"
#include "tests/support/http_server.h"
#include "tests/support/relaying_platform.h"
#include "tests/support/room_server.h"

namespace {

// The connection number of the service's own player: far above those of real clients.
constexpr size_t kServicePlayer = 900;

void play(vo::test::RoomRelay& relay, std::string_view line) {
  using vo::json::Value;
  auto arg = [&](std::string_view command) -> std::optional<std::string> {
    if (!line.starts_with(command)) return std::nullopt;
    return std::string(line.substr(command.size()));
  };
  if (auto code = arg("player join ")) {
    relay.on_frame(kServicePlayer, vo::json::write(Value{{"type", "join"}, {"room", *code}}));
  } else if (auto label = arg("player mark ")) {
    relay.on_frame(kServicePlayer, vo::json::write(Value{{"type", "mark"}, {"action", "add"}, {"label", *label},
                                                         {"lat", -40000.0}, {"long", 150000.0}}));
  } else if (auto count = arg("player burst ")) {
    int n = std::atoi(count->c_str());
    for (int k = 1; k <= n; ++k)
      relay.on_frame(kServicePlayer, vo::json::write(Value{{"type", "position"}, {"lat", -60000.0 + 20.0 * k},
                                                           {"long", 150000.0}, {"dinosaur", fmt::format("Paso {}", k)}}));
  } else {
    std::fprintf(stderr, "room service: unknown line %s\n", std::string(line).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto mode = vo::test::RoomServer::Mode::Plain;
  uint16_t port = 0;
  bool platform = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--tls") mode = vo::test::RoomServer::Mode::Tls;
    else if (a == "--platform") platform = true;
    else if (a == "--port" && i + 1 < argc) port = static_cast<uint16_t>(std::atoi(argv[++i]));
    else {
      std::fprintf(stderr, "usage: %s [--tls | --platform] [--port N]\n", argv[0]);
      return 2;
    }
  }
  std::string line;
  if (platform) {
    vo::test::RelayingPlatform service(vo::test::default_fixture_accounts(), port);
    std::printf("base URL %s\n", service.base_url().c_str());
    std::fflush(stdout);
    while (std::getline(std::cin, line)) play(service.relay(), line);
    return 0;
  }
  vo::test::RoomServer server(mode, port);
  server.set_relay(true);
  std::printf("base URL %s\n", server.base_url().c_str());
  if (mode == vo::test::RoomServer::Mode::Tls)
    std::printf("CA file %s\n", vo::test::HttpServer::ca_file().c_str());
  std::fflush(stdout);
  while (std::getline(std::cin, line)) {
  }
  server.stop();
  return 0;
}
