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
// them with a redirect, close every connection, relay each client's frames to the others
// (the small room service that the standalone program runs).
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
  // Upgrades answered with "307" and this Location while set.
  void set_redirect(std::optional<std::string> location);
  // Plain HTTP requests (no upgrade) answered by this handler while set (the platform's web
  // API and its room socket at one address, as the program expects them).
  void set_http(Handler handler);

  // Sends to every open connection.
  void send_all(const std::string& text);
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
