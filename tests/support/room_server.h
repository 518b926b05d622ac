#pragma once
// A fake room service: a WebSocket server on 127.0.0.1 (ephemeral port), plain or TLS with
// the test CA of HttpServer::ca_file().
//
//   vo::test::RoomServer server(vo::test::RoomServer::Mode::Plain);
//   server.set_responder([](const std::string& in) { return std::vector<std::string>{...}; });
//   ... base URL server.base_url() (the room socket is at "/ws") ...
//   server.wait_for_frames(3);  server.frames()[0].text ...
//
// Every upgrade request is recorded with its headers; every text frame received is logged
// with the connection it came on. Switches: refuse upgrades with an HTTP status, answer
// them with a redirect, leave them unanswered, close every connection, relay each client's frames to the others.
// A router with `send_to` can play a room service (see room_relay.h), and an HTTP fallback
// answers the requests that are no upgrade, so one port can also serve a platform's API.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/http_server.h"

namespace vo::test {

struct RoomHandshake {
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::optional<std::string> header(std::string_view name) const;  // case-insensitive
};

struct RoomFrame {
  size_t connection = 0;  // 0 for the first connection accepted, and so on
  std::string text;
};

class RoomServer {
 public:
  enum class Mode { Plain, Tls };
  explicit RoomServer(Mode mode = Mode::Plain, uint16_t port = 0);
  ~RoomServer();
  RoomServer(const RoomServer&) = delete;
  RoomServer& operator=(const RoomServer&) = delete;

  uint16_t port() const;
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT".
  std::string base_url() const;

  // Frames sent to every new connection right after the upgrade.
  void set_greeting(std::vector<std::string> frames);
  // Called for every text frame received; its answers go back on the same connection.
  void set_responder(std::function<std::vector<std::string>(const std::string& received)> responder);
  // Each text frame received is sent to every other open connection.
  void set_relay(bool on);
  // Upgrades answered with this HTTP status (and closed) while set.
  void set_refuse(std::optional<int> status);
  // Upgrades left without an answer while set: the connection closed once the request is read,
  // or held open until the client gives up.
  enum class Unanswered { Close, Hold };
  void set_unanswered(std::optional<Unanswered> how);
  // Upgrades answered with "307" and this Location while set.
  void set_redirect(std::optional<std::string> location);
  // Called on the server's thread for every text frame received, with its connection, and
  // for every connection that ends.
  void set_router(std::function<void(size_t connection, const std::string& received)> router);
  void set_on_close(std::function<void(size_t connection)> on_close);
  // Answers each request that is not a WebSocket upgrade (one answer, then the connection
  // is closed); without it such a request is refused as an upgrade.
  void set_http_fallback(Handler handler);

  // Sends to every open connection.
  void send_all(const std::string& text);
  // Sends to one open connection (nothing when it is gone).
  void send_to(size_t connection, const std::string& text);
  void ping_all(const std::string& payload);
  // Sends a close frame on every open connection.
  void close_all();

  std::vector<RoomHandshake> handshakes() const;
  std::vector<RoomFrame> frames() const;
  std::vector<std::string> pongs() const;  // payloads of pongs received
  size_t open_connections() const;
  size_t accepted_connections() const;  // upgrades completed, ever
  bool wait_for_frames(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  bool wait_for_handshakes(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  bool wait_for_connections(size_t accepted, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  bool wait_for_pongs(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  void stop();

  struct Impl;  // shared with the connection sessions of the source file

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace vo::test
