#pragma once
// The platform as the map room needs it, on one plain loopback port: the room socket at
// "/ws", played by a relaying room service (room_relay.h), and the fixture accounts' answers
// (fake_platform.h) for every other request, so a program signed in with a fixture account
// keeps its token while it shares rooms.
//
//   vo::test::RelayingPlatform fake;
//   env["VAELMOR_KESTROVA_URL"] = fake.base_url();    // "http://127.0.0.1:PORT"
//   fake.stop(); fake.start();                          // a killed and restarted service
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_platform.h"
#include "tests/support/room_relay.h"
#include "tests/support/room_server.h"

namespace vo::test {

class RelayingPlatform {
 public:
  explicit RelayingPlatform(std::vector<FakeAccount> accounts = default_fixture_accounts(), uint16_t port = 0);
  ~RelayingPlatform();
  RelayingPlatform(const RelayingPlatform&) = delete;
  RelayingPlatform& operator=(const RelayingPlatform&) = delete;

  std::string base_url() const;
  uint16_t port() const { return port_; }

  // Drops every connection and forgets every room, as a killed service does; requests are
  // refused until start.
  void stop();
  // Serves again on the same port, with no room.
  void start();
  bool running() const { return server_ != nullptr; }

  // The room socket of the current run (valid while running).
  RoomServer& rooms() { return *server_; }
  FakePlatform& platform() { return accounts_; }
  // The room state of the current run, for a player played by the service itself.
  RoomRelay& relay() { return *relay_; }

 private:
  FakePlatform accounts_;
  uint16_t port_ = 0;
  std::unique_ptr<RoomServer> server_;
  std::unique_ptr<RoomRelay> relay_;
};

}  // namespace vo::test
