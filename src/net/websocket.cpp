// All of the Beast and Asio code of the WebSocket client lives in this one unit: the
// header stays free of Boost types so the template work is compiled once.
#include "src/net/websocket.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cstdlib>
#include <deque>
#include <fmt/format.h>

namespace vo::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using SteadyTime = std::chrono::steady_clock::time_point;

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

uint16_t ws_port(const Url& u) {
  if (u.port != 0) return u.port;
  return u.scheme == "wss" ? 443 : 80;
}

// Puts back the brackets that Url strips from IPv6 hosts and drops a default port: wss with port
// 443 gives "h", ws to ::1 on port 9000 gives "[::1]:9000". The socket's URL text and the base for
// path-only redirects are built from it too.
std::string host_header(const Url& u) {
  std::string h = u.host.find(':') != std::string::npos ? "[" + u.host + "]" : u.host;
  if (u.port != 0 && u.port != (u.scheme == "wss" ? 443 : 80)) h += ":" + std::to_string(u.port);
  return h;
}

// The fragment is left out, as it is not part of an HTTP request target.
std::string target_of(const Url& u) { return u.query.empty() ? u.path : u.path + "?" + u.query; }

// Lets open skip the TLS server name for addresses, since that extension carries DNS names only.
bool is_ip_literal(const std::string& host) {
  beast::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

std::optional<std::filesystem::path> extra_ca(const WsOptions& o) {
  if (o.ca_file) return o.ca_file;
  const char* env = std::getenv("VAELMOR_CA_FILE");
  if (env != nullptr && *env != '\0') return std::filesystem::path(env);
  return std::nullopt;
}

// A redirect's Location as a WebSocket URL: http(s) names map to ws(s); a path-only
// Location stays on the current origin.
std::expected<Url, std::string> redirect_target(const Url& from, std::string_view location) {
  // "//host/x" names another authority, so it must not be glued to the current origin; it goes to
  // parse_url below, which refuses it for lacking a scheme.
  if (location.starts_with("/") && !location.starts_with("//")) {
    std::string base = from.scheme + "://" + host_header(from);
    return parse_url(base + std::string(location));
  }
  auto to = parse_url(location);
  if (!to) return to;
  if (to->scheme == "https") to->scheme = "wss";
  else if (to->scheme == "http") to->scheme = "ws";
  return to;
}

// One connection attempt and, if it succeeds, the open socket. Calls block the caller, yet run
// asynchronous operations underneath so that each can have a deadline. Handlers run only inside
// run_one, on the calling thread, and the state has no lock, so one object must not be used from
// two threads at once. After a successful open exactly one of tls_ and plain_ is set.
class BeastSocket final : public WebSocket {
  template <typename F>
  auto visit(F&& f) {
    return tls_ ? f(*tls_) : f(*plain_);
  }

 public:
  explicit BeastSocket(Url url) : url_(std::move(url)), url_text_(url_.scheme + "://" + host_header(url_) + target_of(url_)) {}

  // Result: connected, or a redirect target, or an error.
  struct HopResult {
    bool connected = false;
    std::optional<std::string> location;
  };

  // A single deadline covers resolving, connecting, TLS and the upgrade together: with 10 s
  // allowed and 4 s spent on resolving, 6 s remain for the rest. It may run once per object;
  // connect makes a new object for each hop.
  std::expected<HopResult, std::string> open(const WsOptions& o) {
    SteadyTime deadline = std::chrono::steady_clock::now() + o.connect_timeout;
    tcp::resolver resolver(ioc_);
    tcp::resolver::results_type endpoints;
    {
      bool done = false;
      beast::error_code ec;
      resolver.async_resolve(url_.host, std::to_string(ws_port(url_)),
                             [&](beast::error_code e, tcp::resolver::results_type r) {
                               done = true;
                               ec = e;
                               endpoints = std::move(r);
                             });
      if (!run_until(done, deadline)) {
        // cancel only asks the lookup to end. Its handler still refers to done, ec and endpoints
        // on this stack frame, so it has to run before the return.
        resolver.cancel();
        run_until(done, SteadyTime::max());
        return std::unexpected("resolve " + url_.host + ": timed out");
      }
      if (ec) return std::unexpected("resolve " + url_.host + ": " + ec.message());
    }
    beast::tcp_stream tcp_stream(ioc_);
    if (auto r = run_op(tcp_stream, deadline, [&](auto h) { tcp_stream.async_connect(endpoints, h); }); !r)
      return std::unexpected(fmt::format("connect {}:{}: {}", url_.host, ws_port(url_), r.error()));

    if (url_.scheme == "wss") {
      ssl_.emplace(asio::ssl::context::tls_client);
      ssl_->set_default_verify_paths();
      // Adds to the default store instead of replacing it. A file that cannot be loaded ends the
      // attempt.
      if (auto ca = extra_ca(o)) {
        beast::error_code ec;
        ssl_->load_verify_file(ca->string(), ec);
        if (ec) return std::unexpected("CA file: " + ec.message());
      }
      ssl_->set_verify_mode(asio::ssl::verify_peer);
      // The stream is moved from here on, so later steps reach the socket through
      // get_lowest_layer.
      tls_ = std::make_unique<TlsWs>(std::move(tcp_stream), *ssl_);
      auto& ssl_stream = tls_->next_layer();
      // verify_peer checks the certificate chain; this callback adds the match against the host
      // name. Both must be set before the handshake starts.
      ssl_stream.set_verify_callback(asio::ssl::host_name_verification(url_.host));
      if (!is_ip_literal(url_.host)) SSL_set_tlsext_host_name(ssl_stream.native_handle(), url_.host.c_str());
      if (auto r = run_op(beast::get_lowest_layer(*tls_), deadline,
                          [&](auto h) { ssl_stream.async_handshake(asio::ssl::stream_base::client, h); });
          !r)
        return std::unexpected("TLS handshake: " + r.error());
      return upgrade(*tls_, o, deadline);
    }
    plain_ = std::make_unique<PlainWs>(std::move(tcp_stream));
    return upgrade(*plain_, o, deadline);
  }

  void set_read_timeout(std::chrono::milliseconds d) override { read_timeout_ = d; }
  void set_write_timeout(std::chrono::milliseconds d) override { write_timeout_ = d; }

  // The buffer refers to the caller's text without copying it. That holds because write returns
  // only after the operation has ended.
  std::expected<void, std::string> send_text(std::string_view text) override {
    return write([&](auto& ws, auto h) {
      ws.text(true);
      ws.async_write(asio::buffer(text.data(), text.size()), h);
    });
  }
  std::expected<void, std::string> send_ping(std::string_view payload) override {
    return write([&](auto& ws, auto h) { ws.async_ping(control_payload(payload), h); });
  }
  std::expected<void, std::string> send_pong(std::string_view payload) override {
    return write([&](auto& ws, auto h) { ws.async_pong(control_payload(payload), h); });
  }
  // The close operation also waits for the peer's close frame, so a silent peer can hold this call
  // for the whole write timeout.
  std::expected<void, std::string> send_close() override {
    return write([&](auto& ws, auto h) { ws.async_close(websocket::close_code::normal, h); });
  }

  // Gives one event per call: a queued ping or pong first, else a finished message, a close, or
  // TimedOut. A timeout is no failure, and the caller can simply call again.
  std::expected<WsMessage, std::string> read() override {
    if (broken_) return std::unexpected(std::string("connection unusable"));
    if (!control_.empty()) return pop_control();
    // A stream allows one outstanding read. After a timeout it stays pending and the next call
    // picks it up, so a message that has arrived in part is not lost.
    if (!read_pending_) {
      read_pending_ = true;
      read_done_ = false;
      visit([&](auto& ws) {
        // Captures this and writes to members because the read can outlive the call that began it.
        // It may even finish during a write, which drives the same io_context.
        ws.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
          read_done_ = true;
          read_ec_ = ec;
        });
      });
    }
    SteadyTime deadline = std::chrono::steady_clock::now() + read_timeout_;
    while (!read_done_ && control_.empty()) {
      if (!run_one(deadline)) break;
    }
    // If a message finished as well, it is not lost: read_pending_ and read_done_ stay true, and a
    // later call with an empty queue goes straight to it.
    if (!control_.empty()) return pop_control();
    if (!read_done_) return WsMessage{WsKind::TimedOut, {}};
    read_pending_ = false;
    // The peer's close is reported as a message with its reason, which may be empty, and does not
    // set broken_.
    if (read_ec_ == websocket::error::closed) {
      std::string reason = visit([](auto& ws) { return std::string(ws.reason().reason.c_str()); });
      return WsMessage{WsKind::Close, reason};
    }
    if (read_ec_) {
      broken_ = true;
      return std::unexpected(read_ec_.message());
    }
    WsMessage m;
    m.kind = visit([](auto& ws) { return ws.got_text(); }) ? WsKind::Text : WsKind::Binary;
    m.data = beast::buffers_to_string(buffer_.data());
    // The next read appends to this buffer, so leftover bytes would end up in front of the next
    // message.
    buffer_.consume(buffer_.size());
    return m;
  }

  const std::string& url() const override { return url_text_; }

 private:
  // Control frames carry at most 125 bytes, so a payload of 200 is cut to its first 125.
  static websocket::ping_data control_payload(std::string_view p) {
    return websocket::ping_data(p.data(), std::min<size_t>(p.size(), websocket::ping_data::static_capacity));
  }

  WsMessage pop_control() {
    WsMessage m = std::move(control_.front());
    control_.pop_front();
    return m;
  }

  // Runs one handler; false when the deadline passed or nothing is left to run.
  bool run_one(SteadyTime deadline) {
    // An io_context that runs out of work stops itself, and without restart it would run nothing
    // more.
    if (ioc_.stopped()) ioc_.restart();
    if (ioc_.run_one_until(deadline) > 0) return true;
    return false;
  }

  // Runs handlers until one sets done, including those of a pending read. False means the deadline
  // passed or no work is left to set done; without that second exit the loop would spin.
  // SteadyTime::max() waits without a limit.
  bool run_until(bool& done, SteadyTime deadline) {
    while (!done) {
      if (!run_one(deadline)) {
        if (done) break;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (ioc_.stopped()) return done;
      }
    }
    return true;
  }

  // Starts one operation on a stream and runs it to its end or the deadline; on the
  // deadline the socket is closed, which ends the operation.
  template <typename Lowest, typename Start>
  std::expected<void, std::string> run_op(Lowest& lowest, SteadyTime deadline, Start&& start) {
    bool done = false;
    beast::error_code ec;
    start([&](beast::error_code e, auto&&...) {
      done = true;
      ec = e;
    });
    if (!run_until(done, deadline)) {
      beast::error_code ignored;
      lowest.socket().close(ignored);
      // The closed socket makes the operation complete with an error, but its handler writes to
      // done and ec on this frame, so it must be run before returning.
      run_until(done, SteadyTime::max());
      return std::unexpected(std::string("timed out"));
    }
    if (ec) return std::unexpected(ec.message());
    return {};
  }

  template <typename Ws>
  std::expected<HopResult, std::string> upgrade(Ws& ws, const WsOptions& o, SteadyTime deadline) {
    // The stream keeps the decorator, so it captures its own copy of the headers.
    Headers extra = o.headers;
    ws.set_option(websocket::stream_base::decorator([extra](websocket::request_type& req) {
      // set replaces a field of the same name already in the request, so of two equal names in the
      // options the last one stays.
      for (const auto& h : extra) req.set(h.name, h.value);
    }));
    // Runs while a read is being processed and only queues, in order of arrival; read hands the
    // entries out. Close frames are not queued because they surface as the read's error code.
    ws.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::ping) control_.push_back({WsKind::Ping, std::string(payload)});
      else if (kind == websocket::frame_type::pong) control_.push_back({WsKind::Pong, std::string(payload)});
    });
    websocket::response_type res;
    // run_op returns only a text, so the code is kept here to tell a refusal from a dropped
    // connection.
    beast::error_code handshake_ec;
    auto r = run_op(beast::get_lowest_layer(ws), deadline, [&](auto h) {
      ws.async_handshake(res, host_header(url_), target_of(url_), [&handshake_ec, h](beast::error_code e) mutable {
        handshake_ec = e;
        h(e);
      });
    });
    if (!r) {
      // Only a declined upgrade carries the server's status: without an answer the response
      // holds a status the server never sent.
      if (handshake_ec == websocket::error::upgrade_declined) {
        int status = res.result_int();
        // A 302 with a Location goes back to connect as the next hop; a 3xx without one is
        // reported as a refused upgrade.
        if (status >= 300 && status < 400) {
          auto loc = res.find(http::field::location);
          if (loc != res.end()) return HopResult{false, std::string(loc->value())};
        }
        return std::unexpected(fmt::format("upgrade refused: HTTP {} {}", status, std::string(res.reason())));
      }
      if (handshake_ec == http::error::end_of_stream || handshake_ec == asio::error::eof ||
          handshake_ec == asio::error::connection_reset || handshake_ec == asio::ssl::error::stream_truncated)
        return std::unexpected(std::string("upgrade: the server closed the connection without an answer"));
      return std::unexpected("upgrade: " + r.error());  // "upgrade: timed out" when no answer came in time
    }
    return HopResult{true, std::nullopt};
  }

  // Shared path of the four senders, with a fresh deadline for each call.
  template <typename Start>
  std::expected<void, std::string> write(Start&& start) {
    if (broken_) return std::unexpected(std::string("connection unusable"));
    SteadyTime deadline = std::chrono::steady_clock::now() + write_timeout_;
    auto r = visit([&](auto& ws) {
      return run_op(beast::get_lowest_layer(ws), deadline, [&](auto h) { start(ws, h); });
    });
    // A failed or timed-out write may have left part of a frame on the wire, so nothing can follow
    // it. From here on both write and read refuse, even if control frames are still queued.
    if (!r) broken_ = true;
    return r;
  }

  // Declaration order matters: members are destroyed in reverse, so the streams go before the TLS
  // context and the io_context they use.
  asio::io_context ioc_;
  std::optional<asio::ssl::context> ssl_;
  std::unique_ptr<TlsWs> tls_;
  std::unique_ptr<PlainWs> plain_;
  Url url_;
  std::string url_text_;
  beast::flat_buffer buffer_;
  // Pending without done means a read is under way; both set means a result waits for read to
  // collect it.
  bool read_pending_ = false;
  bool read_done_ = false;
  beast::error_code read_ec_;
  bool broken_ = false;
  std::deque<WsMessage> control_;
  std::chrono::milliseconds read_timeout_{200};
  std::chrono::milliseconds write_timeout_{15000};
};

}  // namespace

// Applies to the first address only; redirect targets go through ws_redirect_allowed. The port
// plays no part: ws to localhost passes on any port.
std::expected<Url, std::string> check_ws_url(std::string_view text) {
  auto url = parse_url(text);
  if (!url) return std::unexpected("invalid WebSocket URL: " + url.error());
  if (url->scheme == "wss") return url;
  if (url->scheme == "ws") {
    if (is_loopback_host(url->host)) return url;
    return std::unexpected(std::string("plain ws:// is allowed only to a loopback host"));
  }
  return std::unexpected("unsupported WebSocket URL scheme \"" + url->scheme + "\"");
}

// connect sends the same options, headers included, to each hop, so the host must stay the same.
// The port may change, and a step from wss down to ws passes only on a loopback host.
bool ws_redirect_allowed(const Url& from, const Url& to) {
  if (to.host != from.host) return false;
  if (to.scheme == "wss") return true;
  return to.scheme == "ws" && is_loopback_host(to.host);
}

// Each hop gets its own socket, and the old connection is dropped at the end of the loop pass.
// With max_redirects = 2, up to three connections are opened and a third redirect answer is the
// error; with 0 the first one is.
std::expected<std::unique_ptr<WebSocket>, std::string> WebSocket::connect(const WsOptions& options) {
  auto url = check_ws_url(options.url);
  if (!url) return std::unexpected(url.error());
  for (int hop = 0;; ++hop) {
    auto socket = std::make_unique<BeastSocket>(*url);
    auto r = socket->open(options);
    if (!r) return std::unexpected(r.error());
    if (r->connected) return std::unique_ptr<WebSocket>(std::move(socket));
    if (hop >= options.max_redirects) return std::unexpected(std::string("too many redirects"));
    // location is set here, since open returns either connected, a location or an error.
    auto to = redirect_target(*url, *r->location);
    if (!to) return std::unexpected("redirect: " + to.error());
    if (!ws_redirect_allowed(*url, *to))
      return std::unexpected(std::string("redirect to another host or to plain ws refused"));
    url = std::move(to);
  }
}

}  // namespace vo::net
