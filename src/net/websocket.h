#pragma once
// The program's WebSocket client (blocking, one owner thread per connection), over TLS for
// "wss" with the system CA store plus an extra CA file (the options' `ca_file`, else the
// environment variable VAELMOR_CA_FILE). Plain "ws" is accepted only for loopback hosts.
//
// Redirects of the upgrade request are followed at most `max_redirects` times, and only to
// the same host over wss (or ws on a loopback host): the handshake headers carry
// credentials, which must never reach another host or travel in clear.
//
// Error texts never carry the handshake headers or their values.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/net/http.h"
#include "src/net/url.h"

namespace vo::net {

struct WsOptions {
  std::string url;
  Headers headers;  // each replaces a header of the same name in the upgrade request
  int max_redirects = 3;
  std::optional<std::filesystem::path> ca_file;
  std::chrono::milliseconds connect_timeout{10000};  // per hop: resolve, connect, TLS, upgrade
};

enum class WsKind { Text, Binary, Ping, Pong, Close, TimedOut };

struct WsMessage {
  WsKind kind = WsKind::Text;
  std::string data;  // the text, the binary data or the control payload
};

// A URL the client accepts: "wss", or "ws" on a loopback host.
std::expected<Url, std::string> check_ws_url(std::string_view text);
// Whether a redirect of the upgrade from `from` to `to` may be followed.
bool ws_redirect_allowed(const Url& from, const Url& to);

class WebSocket {
 public:
  // Resolves, connects, does TLS and the upgrade, following allowed redirects.
  static std::expected<std::unique_ptr<WebSocket>, std::string> connect(const WsOptions& options);
  virtual ~WebSocket() = default;

  // Time-outs of the calls below; a read that times out answers WsKind::TimedOut and leaves
  // the connection intact (the pending frame keeps arriving in the background of the next
  // read). A write that times out is an error and leaves the connection unusable.
  virtual void set_read_timeout(std::chrono::milliseconds d) = 0;
  virtual void set_write_timeout(std::chrono::milliseconds d) = 0;

  virtual std::expected<void, std::string> send_text(std::string_view text) = 0;
  virtual std::expected<void, std::string> send_ping(std::string_view payload) = 0;
  virtual std::expected<void, std::string> send_pong(std::string_view payload) = 0;
  // Sends a close frame (normal closure).
  virtual std::expected<void, std::string> send_close() = 0;

  // The next message or control frame. A ping is answered with a pong of the same payload by
  // the client itself before it is reported. Close: the peer closed (the close was answered).
  virtual std::expected<WsMessage, std::string> read() = 0;

  // The URL that finally accepted the upgrade.
  virtual const std::string& url() const = 0;
};

}  // namespace vo::net
