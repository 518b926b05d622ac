#include "src/shell/headless/loopback_server.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <deque>
#include <limits>
#include <list>
#include <thread>

#include "src/base/log.h"
#include "src/shell/asset_path.h"
#include "src/shell/bridge_script.h"

namespace vo::shell {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {
constexpr const char* kLogTarget = "vaelmor_overlay_lib::shell";
constexpr size_t kMaxMessage = 16 * 1024 * 1024;
// Connections that still owe a whole request. A new one beyond this pushes out the one that
// has waited longest, so idle clients can neither hold every descriptor nor lock out a page.
constexpr size_t kMaxWaiting = 128;
// A request's head must arrive whole within this time; nobody can hold a connection open
// by sending it a byte at a time.
constexpr auto kRequestTime = std::chrono::seconds(5);
constexpr auto kAnswerTime = std::chrono::seconds(30);
// What one WebSocket client may have waiting to be sent; a client that reads nothing is
// dropped once it is reached.
constexpr size_t kMaxQueuedBytes = 16 * 1024 * 1024;
// After an accept that failed (no descriptors left, most often) the loop waits this long
// instead of spinning on a listening socket that stays readable.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
}  // namespace

bool host_allowed(std::string_view host, int port) {
  std::string p = ":" + std::to_string(port);
  return host == "127.0.0.1" + p || host == "localhost" + p;
}

bool origin_allowed(std::optional<std::string_view> origin, int port) {
  if (!origin) return true;  // not a browser page: a program on this machine
  std::string p = ":" + std::to_string(port);
  return *origin == "http://127.0.0.1" + p || *origin == "http://localhost" + p;
}

bool loopback_peer(std::string_view address) {
  boost::system::error_code ec;
  auto a = asio::ip::make_address(std::string(address), ec);
  if (ec) return false;
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  return a.is_loopback();
}

std::optional<std::string> query_param(std::string_view target, std::string_view key) {
  size_t q = target.find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(q + 1);
  if (size_t hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    size_t eq = pair.find('=');
    if (pair.substr(0, eq) != key) continue;
    auto v = percent_decode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (!v) return std::nullopt;
    return *v;
  }
  return std::nullopt;
}

std::string label_for_page(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  return path.starts_with("minimap.html") ? "minimap" : "main";
}

std::string make_token() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

namespace {
class HttpSession;
}

struct LoopbackServer::Impl {
  LoopbackHooks hooks;
  std::string token;
  // The connections that wait for a whole request, oldest first (the server's thread only).
  // Declared before the context: sessions that the context destroys leave this list.
  std::list<HttpSession*> waiting;
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  asio::steady_timer accept_pause{ioc};
  std::thread thread;
  int port = 0;
  std::atomic<uint64_t> next_page{1u << 20};  // apart from the ids of scripted pages
  bool accept_failing = false;

  bool token_ok(std::string_view target) const {
    auto t = query_param(target, "token");
    return t && !token.empty() && t->size() == token.size() && CRYPTO_memcmp(t->data(), token.data(), token.size()) == 0;
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }

  void accept_next();
  void make_room();
};

namespace {

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket socket, LoopbackServer::Impl& server) : ws_(std::move(socket)), server_(server) {}
  // One stream type below HTTP and WebSocket alike: the library's templates are instantiated
  // for it once.

  void start(http::request<http::empty_body> req, std::string label) {
    page_.id = server_.next_page++;
    page_.label = std::move(label);
    page_.own_page = true;
    std::weak_ptr<WsSession> weak = shared_from_this();
    page_.send = [weak](std::string text) {
      if (auto self = weak.lock()) self->send(std::move(text));
    };
    beast::get_lowest_layer(ws_).expires_never();  // the WebSocket's own time-outs apply
    ws_.read_message_max(kMaxMessage);
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    auto self = shared_from_this();
    ws_.async_accept(req, [self](beast::error_code ec) {
      if (ec) return;
      self->read();
    });
  }

  void send(std::string text) {
    auto self = shared_from_this();
    asio::post(ws_.get_executor(), [self, text = std::move(text)]() mutable {
      if (self->dropped_) return;
      if (self->queued_bytes_ + text.size() > kMaxQueuedBytes) {
        VO_WARN(kLogTarget, "loopback server: dropped a WebSocket client that does not read");
        self->drop();
        return;
      }
      self->queued_bytes_ += text.size();
      self->out_.push_back(std::move(text));
      if (self->out_.size() == 1) self->write();
    });
  }

 private:
  void read() {
    auto self = shared_from_this();
    ws_.async_read(buffer_, [self](beast::error_code ec, size_t) {
      if (ec) {
        self->closed();
        return;
      }
      std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      if (self->server_.hooks.message) self->server_.hooks.message(self->page_, std::move(text));
      self->read();
    });
  }
  void write() {
    auto self = shared_from_this();
    ws_.text(true);
    ws_.async_write(asio::buffer(out_.front()), [self](beast::error_code ec, size_t) {
      if (ec) {
        self->out_.clear();
        self->queued_bytes_ = 0;
        return;
      }
      self->queued_bytes_ -= self->out_.front().size();
      self->out_.pop_front();
      if (!self->out_.empty()) self->write();
    });
  }
  void drop() {
    dropped_ = true;
    out_.clear();
    queued_bytes_ = 0;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);  // the pending read ends and reports the close
  }
  void closed() {
    if (done_) return;
    done_ = true;
    if (server_.hooks.closed) server_.hooks.closed(page_.id);
  }

  websocket::stream<beast::tcp_stream> ws_;
  LoopbackServer::Impl& server_;
  beast::flat_buffer buffer_;
  std::deque<std::string> out_;
  size_t queued_bytes_ = 0;
  Page page_;
  bool done_ = false;
  bool dropped_ = false;
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, LoopbackServer::Impl& server) : stream_(std::move(socket)), server_(server) {}
  ~HttpSession() { stop_waiting(); }
  void start() { read(); }

  // Pushed out to make room for a newer connection.
  void evict() {
    stop_waiting();
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

 private:
  void start_waiting() {
    server_.make_room();
    waiting_ = server_.waiting.insert(server_.waiting.end(), this);
    is_waiting_ = true;
  }
  void stop_waiting() {
    if (!is_waiting_) return;
    server_.waiting.erase(waiting_);
    is_waiting_ = false;
  }

  // Only the head is read: no endpoint takes a body, so none is ever read, with or
  // without the token.
  void read() {
    parser_.emplace();
    parser_->header_limit(16 * 1024);
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());  // refused unread, see handle()
    start_waiting();
    stream_.expires_after(kRequestTime);
    auto self = shared_from_this();
    http::async_read_header(stream_, buffer_, *parser_, [self](beast::error_code ec, size_t) {
      self->stop_waiting();
      if (ec) return;
      self->has_body_ = self->parser_->chunked() || self->parser_->content_length().value_or(0) > 0;
      self->req_ = self->parser_->release();
      self->handle();
    });
  }

  void handle() {
    stream_.expires_after(kAnswerTime);
    if (!host_allowed(req_[http::field::host], server_.port)) {
      // Another name for this address (DNS rebinding) or no name: not a page of ours.
      respond(403, "text/plain; charset=utf-8", "forbidden", false);
      return;
    }
    if (has_body_) {
      respond(413, "text/plain; charset=utf-8", "no request here takes a body", false);
      return;
    }
    std::string target(req_.target());
    std::string path = target.substr(0, target.find_first_of("?#"));
    if (websocket::is_upgrade(req_)) {
      std::string label = query_param(target, "window").value_or("");
      auto origin = req_.find(http::field::origin);
      std::optional<std::string_view> origin_text;
      if (origin != req_.end()) origin_text = std::string_view(origin->value());
      bool served = server_.hooks.window_served && server_.hooks.window_served(label);
      if (path != "/__vo/ws" || !server_.token_ok(target) || !served || !origin_allowed(origin_text, server_.port)) {
        respond(403, "text/plain; charset=utf-8", "forbidden", false);
        return;
      }
      stream_.expires_never();
      std::make_shared<WsSession>(stream_.release_socket(), server_)->start(std::move(req_), label);
      return;
    }
    if (req_.method() != http::verb::get && req_.method() != http::verb::head) {
      respond(405, "text/plain; charset=utf-8", "method not allowed", req_.keep_alive());
      return;
    }
    if (path == "/__vo/bridge.js") {
      std::string label = query_param(target, "window").value_or("");
      if (!server_.token_ok(target) || !server_.hooks.window_served || !server_.hooks.window_served(label)) {
        respond(403, "text/plain; charset=utf-8", "forbidden", req_.keep_alive());
        return;
      }
      BridgeScriptOptions o;
      o.label = label;
      o.own_origin = server_.origin();
      o.websocket_url = "ws://127.0.0.1:" + std::to_string(server_.port) + "/__vo/ws?token=" + server_.token +
                        "&window=" + label;
      o.asset_prefix = server_.origin() + "/__vo/asset/";
      o.asset_suffix = "?token=" + server_.token;
      respond(200, "text/javascript; charset=utf-8", bridge_script(o), req_.keep_alive());
      return;
    }
    if (path.starts_with("/__vo/asset/")) {
      if (!server_.token_ok(target)) {
        respond(403, "text/plain; charset=utf-8", "forbidden", req_.keep_alive());
        return;
      }
      auto root = server_.hooks.scope_root ? server_.hooks.scope_root() : std::nullopt;
      AssetAnswer a = serve_local_asset(std::string_view(target).substr(std::string_view("/__vo/asset/").size()), root);
      respond(a.status, a.mime, std::move(a.body), req_.keep_alive());
      return;
    }
    AssetAnswer a = serve_embedded(path);
    if (a.status == 200 && a.mime.starts_with("text/html") && server_.token_ok(target)) {
      std::string label = query_param(target, "window").value_or(label_for_page(path));
      std::string tag = "<script src=\"/__vo/bridge.js?token=" + server_.token + "&amp;window=" + label + "\"></script>";
      size_t head = a.body.find("<head>");
      if (head != std::string::npos) a.body.insert(head + 6, tag);
      else a.body.insert(0, tag);
    }
    respond(a.status, a.mime, std::move(a.body), req_.keep_alive());
  }

  void respond(int status, std::string mime, std::string body, bool keep_alive) {
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), req_.version());
    res->set(http::field::server, "vaelmor-overlay");
    res->set(http::field::content_type, mime);
    res->set(http::field::cache_control, "no-store");
    res->set("Referrer-Policy", "no-referrer");
    res->keep_alive(keep_alive);
    bool head = req_.method() == http::verb::head;
    res->body() = std::move(body);
    res->prepare_payload();
    if (head) res->body().clear();
    auto self = shared_from_this();
    http::async_write(stream_, *res, [self, res, keep_alive](beast::error_code ec, size_t) {
      if (ec || !keep_alive) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      self->read();
    });
  }

  beast::tcp_stream stream_;
  LoopbackServer::Impl& server_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  http::request<http::empty_body> req_;
  std::list<HttpSession*>::iterator waiting_;
  bool is_waiting_ = false;
  bool has_body_ = false;
};

}  // namespace

void LoopbackServer::Impl::make_room() {
  while (waiting.size() >= kMaxWaiting) waiting.front()->evict();
}

void LoopbackServer::Impl::accept_next() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      // Most often no descriptor is left. The listening socket stays readable, so an
      // immediate retry would spin: free a waiting connection and pause.
      if (!accept_failing) VO_WARN(kLogTarget, "loopback server: accept failed: {}", ec.message());
      accept_failing = true;
      if (!waiting.empty()) waiting.front()->evict();
      accept_pause.expires_after(kAcceptPause);
      accept_pause.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec) accept_next();
      });
      return;
    }
    accept_failing = false;
    beast::error_code pec;
    auto peer = socket.remote_endpoint(pec);
    if (pec || !loopback_peer(peer.address().to_string())) {
      VO_WARN(kLogTarget, "loopback server: refused a peer that is not on this machine");
      beast::error_code ignored;
      socket.close(ignored);
    } else {
      std::make_shared<HttpSession>(std::move(socket), *this)->start();
    }
    accept_next();
  });
}

LoopbackServer::LoopbackServer(LoopbackHooks hooks, std::string token)
    : impl_(std::make_unique<Impl>()), token_(std::move(token)) {
  impl_->hooks = std::move(hooks);
  impl_->token = token_;
}

LoopbackServer::~LoopbackServer() { stop(); }

std::expected<int, std::string> LoopbackServer::start(int port) {
  if (token_.empty()) return std::unexpected("no token for the loopback server");
  if (port < 0 || port > 65535) return std::unexpected(fmt::format("invalid port {}", port));
  beast::error_code ec;
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  impl_->acceptor.open(ep.protocol(), ec);
  if (!ec) impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl_->acceptor.bind(ep, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(fmt::format("cannot listen on 127.0.0.1:{}: {}", port, ec.message()));
  impl_->port = impl_->acceptor.local_endpoint().port();
  impl_->accept_next();
  impl_->thread = std::thread([this] {
    try {
      impl_->ioc.run();
    } catch (const std::exception& e) {
      VO_ERROR(kLogTarget, "loopback server stopped: {}", e.what());
    }
  });
  return impl_->port;
}

void LoopbackServer::stop() {
  if (!impl_) return;
  impl_->ioc.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string LoopbackServer::page_address() const {
  return impl_->origin() + "/index.html?token=" + token_;
}

}  // namespace vo::shell
