#pragma once
// Clients of the loopback server for its tests, over Boost.Beast. Kept in a unit of their
// own so the tests themselves compile without the library's templates.
#include <memory>
#include <string>
#include <utility>

namespace vo::test {

// A GET of `target` from 127.0.0.1:port naming "127.0.0.1:port" as its Host, with a deadline
// of 10 s: the status (0 when no answer came) and the body.
std::pair<int, std::string> loopback_get(int port, const std::string& target);

// A WebSocket client; the handshake happens in the constructor.
class WsClient {
 public:
  WsClient(int port, const std::string& target);
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  bool connected() const;
  std::string error() const;  // the handshake's error, empty when connected
  int status() const;         // the status of the handshake's answer
  void write(const std::string& text);
  std::string read();
  int native_handle();  // the socket, for reading raw bytes

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vo::test
