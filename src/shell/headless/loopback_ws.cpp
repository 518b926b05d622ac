// The WebSocket of a loopback page: the bridge's messages both ways, with a bounded queue
// of messages waiting to be sent.
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <memory>

#include "src/base/log.h"
#include "src/shell/headless/loopback_session.h"
#include "src/shell/headless/loopback_ws_ops.h"

namespace vo::shell::loopback {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Pending handlers each hold a shared pointer to the session, which keeps it alive: `start`
// accepts, each `read` begins the next, and the session goes once nothing holds it. `send` only
// posts; the queue and its byte count change on the stream's executor without a lock, so that
// executor must not run two handlers at once.
class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket socket, LoopbackServer::Impl& server) : ws_(std::move(socket)), server_(server) {}
  // One stream type below HTTP and WebSocket alike: the library's templates are instantiated
  // for it once.

  void start(http::request<http::empty_body> req, std::string label) {
    page_.id = server_.next_page++;
    page_.label = std::move(label);
    page_.own_page = true;
    // `page_` is a member, so a shared pointer here would make the session own itself and never be
    // freed. Once the session is gone, the function does nothing.
    std::weak_ptr<WsSession> weak = shared_from_this();
    page_.send = [weak](std::string text) {
      if (auto self = weak.lock()) self->send(std::move(text));
    };
    beast::get_lowest_layer(ws_).expires_never();  // the WebSocket's own time-outs apply
    ws_.read_message_max(kMaxMessage);
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    auto self = shared_from_this();
    ws_accept(ws_, req, [self](beast::error_code ec) {
      if (ec) return;
      self->read();
    });
  }

  void send(std::string text) {
    auto self = shared_from_this();
    asio::post(ws_.get_executor(), [self, text = std::move(text)]() mutable {
      if (self->dropped_) return;
      // `queued_bytes_` still counts the message being written, since `write` subtracts it only on
      // completion.
      if (self->queued_bytes_ + text.size() > kMaxQueuedBytes) {
        VO_WARN(kLogTarget, "loopback server: dropped a WebSocket client that does not read");
        self->drop();
        return;
      }
      self->queued_bytes_ += text.size();
      self->out_.push_back(std::move(text));
      // The message in flight stays at the front, so a size of 1 means nothing was being written.
      // At size 2 the running write's handler takes the new message in its turn.
      if (self->out_.size() == 1) self->write();
    });
  }

 private:
  void read() {
    auto self = shared_from_this();
    ws_read(ws_, buffer_, [self](beast::error_code ec, size_t) {
      if (ec) {
        self->closed();
        return;
      }
      std::string text = beast::buffers_to_string(self->buffer_.data());
      // Beast adds to the buffer, so an unconsumed message would reappear in front of the next
      // one.
      self->buffer_.consume(self->buffer_.size());
      if (self->server_.hooks.message) self->server_.hooks.message(self->page_, std::move(text));
      self->read();
    });
  }
  // Beast allows one outstanding write per stream, so the next one starts from the handler.
  void write() {
    auto self = shared_from_this();
    ws_write_text(ws_, out_.front(), [self](beast::error_code ec, size_t) {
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

  WsStream ws_;
  LoopbackServer::Impl& server_;
  beast::flat_buffer buffer_;
  // A deque keeps references to its front valid while `send` appends, and the write in flight
  // reads that string in place.
  std::deque<std::string> out_;
  size_t queued_bytes_ = 0;
  Page page_;
  bool done_ = false;
  bool dropped_ = false;
};

}  // namespace

void start_ws_session(tcp::socket socket, http::request<http::empty_body> req, std::string label,
                      LoopbackServer::Impl& server) {
  // `start` calls `shared_from_this`, which needs the owning shared pointer to exist already.
  std::make_shared<WsSession>(std::move(socket), server)->start(std::move(req), std::move(label));
}

}  // namespace vo::shell::loopback
