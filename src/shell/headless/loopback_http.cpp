// The HTTP side of the loopback server: request heads within their time, no body read,
// the Host checked, then the embedded pages, the bridge script, local files or the upgrade
// to the bridge's WebSocket.
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <limits>
#include <memory>
#include <optional>

#include "src/base/log.h"
#include "src/shell/asset_path.h"
#include "src/shell/bridge_script.h"
#include "src/shell/headless/loopback_session.h"

namespace vo::shell::loopback {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Each pending read or write holds a shared pointer to the session, so it lives from request to
// request and goes when a handler returns without starting another operation. The handlers run on
// the server's one thread, which is why the waiting list has no lock.
class HttpSession final : public Waiting, public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, LoopbackServer::Impl& server) : stream_(std::move(socket)), server_(server) {}
  ~HttpSession() { stop_waiting(); }
  void start() { read(); }

  // Pushed out to make room for a newer connection.
  void evict() override {
    // Off the list first, because make_room() loops until the list is shorter. Closing the socket
    // then fails the pending read, and its handler drops the last reference.
    stop_waiting();
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

 private:
  void start_waiting() {
    // Room is made before the insert: with 128 waiting the oldest goes, 127 stay and this one is
    // the 128th. Adding at the end keeps the list oldest first.
    server_.make_room();
    waiting_ = server_.waiting.insert(server_.waiting.end(), this);
    is_waiting_ = true;
  }
  void stop_waiting() {
    // The read handler, evict() and the destructor may each come here for the same wait, and the
    // iterator is dead after the first erase.
    if (!is_waiting_) return;
    server_.waiting.erase(waiting_);
    is_waiting_ = false;
  }

  // Only the head is read: no endpoint takes a body, so none is ever read, with or
  // without the token.
  void read() {
    // A parser takes a single message, so each request on a kept connection needs a new one;
    // buffer_ stays, as it may already hold bytes of the next request.
    parser_.emplace();
    parser_->header_limit(16 * 1024);
    // Beast compares Content-Length with this limit while it parses the head; a lower one could
    // fail the read, and then no 413 would be sent.
    parser_->body_limit(std::numeric_limits<std::uint64_t>::max());  // refused unread, see handle()
    start_waiting();
    // Set once for the whole head, not for each piece that arrives; it also bounds how long a kept
    // connection may idle between requests.
    stream_.expires_after(kRequestTime);
    auto self = shared_from_this();
    http::async_read_header(stream_, buffer_, *parser_, [self](beast::error_code ec, size_t) {
      self->stop_waiting();
      if (ec) return;
      // Taken before release() moves the message out of the parser. A chunked body states no
      // length, so it counts as a body even if it turns out empty.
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
      // The connection must end here: the unread body would otherwise be parsed as the next
      // request's head.
      respond(413, "text/plain; charset=utf-8", "no request here takes a body", false);
      return;
    }
    std::string target(req_.target());
    std::string path = target.substr(0, target.find_first_of("?#"));
    if (websocket::is_upgrade(req_)) {
      std::string label = query_param(target, "window").value_or("");
      auto origin = req_.find(http::field::origin);
      std::optional<std::string_view> origin_text;
      // No Origin and an empty one differ: origin_allowed() accepts the first and refuses the
      // second.
      if (origin != req_.end()) origin_text = std::string_view(origin->value());
      bool served = server_.hooks.window_served && server_.hooks.window_served(label);
      if (path != "/__vo/ws" || !server_.token_ok(target) || !served || !origin_allowed(origin_text, server_.port)) {
        respond(403, "text/plain; charset=utf-8", "forbidden", false);
        return;
      }
      // The WebSocket session takes the socket over, so the answer deadline is lifted and nothing
      // here may use the stream again.
      stream_.expires_never();
      start_ws_session(stream_.release_socket(), std::move(req_), label, server_);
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
      // Placed right after the tag (6 is the length of "<head>"), so the bridge script comes
      // before the scripts that follow in the page.
      if (head != std::string::npos) a.body.insert(head + 6, tag);
      else a.body.insert(0, tag);
    }
    respond(a.status, a.mime, std::move(a.body), req_.keep_alive());
  }

  void respond(int status, std::string mime, std::string body, bool keep_alive) {
    // async_write keeps only a reference to the response, so the handler shares its ownership
    // until the write is done.
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(status), req_.version());
    res->set(http::field::server, "vaelmor-overlay");
    res->set(http::field::content_type, mime);
    res->set(http::field::cache_control, "no-store");
    res->set("Referrer-Policy", "no-referrer");
    res->keep_alive(keep_alive);
    bool head = req_.method() == http::verb::head;
    res->body() = std::move(body);
    // Computes Content-Length from the full body, so a HEAD answer states the length a GET would
    // get although its body is cleared next.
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
  std::list<Waiting*>::iterator waiting_;
  bool is_waiting_ = false;
  bool has_body_ = false;
};

}  // namespace

void start_http_session(tcp::socket socket, LoopbackServer::Impl& server) {
  std::make_shared<HttpSession>(std::move(socket), server)->start();
}

}  // namespace vo::shell::loopback
