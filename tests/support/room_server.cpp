/*
 * Runs a websocket server on one io thread that tests script and inspect from their own. Each
 * accepted socket becomes a Session: it reads the HTTP request, answers, refuses or upgrades it,
 * then reads frames until the connection ends. Settings and records are shared under Impl::mu;
 * sessions and their write queues belong to the io thread, so the sending methods post their work
 * there. Settings are copied as a request, opening or frame is handled, so a change applies from
 * the next one.
 */
#include "tests/support/room_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <fcntl.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "tests/support/http_server.h"

namespace vo::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = asio::ip::tcp;

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Hides the stream type, so that Impl can keep plain and TLS sessions in one list. The list and
// the write queues have no lock, so these methods are called on the io thread.
struct SessionBase {
  virtual ~SessionBase() = default;
  enum class Out { Text, Ping, Close };
  virtual void push(Out kind, std::string data) = 0;
  virtual void shutdown() = 0;
  virtual bool is_open() const = 0;
  // Assigned when the websocket opens. Until then it is 0 like the first connection's, which is
  // why each_session checks is_open before a caller compares indexes.
  size_t index = 0;
};

}  // namespace

std::optional<std::string> RoomHandshake::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return std::nullopt;
}

// Held by the RoomServer, the sessions and the pending accept. Those handlers sit in this object's
// own ioc, a cycle that stop breaks by ending their operations.
struct RoomServer::Impl : std::enable_shared_from_this<RoomServer::Impl> {
  Mode mode;
  asio::io_context ioc;
  tcp::acceptor acceptor{ioc};
  asio::ssl::context ssl{asio::ssl::context::tls_server};
  std::thread io_thread;
  // Weak, because a session is kept alive by its pending handlers and goes away when the last of
  // them ends.
  std::vector<std::weak_ptr<SessionBase>> sessions;  // io thread only

  mutable std::mutex mu;
  mutable std::condition_variable cv;
  std::vector<std::string> greeting;
  std::function<std::vector<std::string>(const std::string&)> responder;
  bool relay = false;
  std::optional<int> refuse;
  std::optional<RoomServer::Unanswered> unanswered;
  std::optional<std::string> redirect;
  std::function<void(size_t, const std::string&)> router;
  std::function<void(size_t)> on_close;
  Handler http_fallback;
  std::vector<RoomHandshake> handshakes;
  std::vector<RoomFrame> frames;
  std::vector<std::string> pongs;
  // Counts completed upgrades, not sockets: a refused or held request appears in handshakes but
  // not here.
  size_t accepted = 0;
  size_t open = 0;
  size_t next_index = 0;

  // Runs f under the lock and wakes the waiters after releasing it. Sessions also read settings
  // through it, so f must not call a test's callback or anything else that locks mu.
  void record(auto f) {
    {
      std::lock_guard lock(mu);
      f();
    }
    cv.notify_all();
  }

  // The predicate runs with mu held and so reads the fields directly; a public getter would lock
  // mu a second time. At the timeout the result is whatever the predicate says then.
  template <typename Pred>
  bool wait(std::chrono::milliseconds timeout, Pred pred) const {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, timeout, pred);
  }

  // Drops the entries of ended sessions, then visits the open ones. f must not add or remove
  // sessions, since the list is being walked.
  void each_session(const std::function<void(SessionBase&)>& f, const SessionBase* except = nullptr) {
    std::erase_if(sessions, [](const auto& w) { return w.expired(); });
    for (auto& w : sessions)
      if (auto s = w.lock(); s && s.get() != except && s->is_open()) f(*s);
  }

  void do_accept();
};

namespace {

// One connection over a plain or TLS stream. Each pending operation's handler holds a shared
// pointer to the session, so no other owner is needed; it must be made with make_shared before
// start is called.
template <typename Ws>
class Session final : public SessionBase, public std::enable_shared_from_this<Session<Ws>> {
 public:
  template <typename... Args>
  Session(std::shared_ptr<RoomServer::Impl> impl, Args&&... args)
      : impl_(std::move(impl)), ws_(std::forward<Args>(args)...) {}

  // Closes the TCP socket without a websocket close frame. The pending read then fails, and for an
  // open session that leads to closed() and the on_close callback.
  void shutdown() override {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }
  bool is_open() const override { return open_; }

  void start() {
    // Done here and not in the constructor, where shared_from_this has no owner to share with yet.
    impl_->sessions.push_back(this->shared_from_this());
    if constexpr (std::is_same_v<typename Ws::next_layer_type, beast::ssl_stream<beast::tcp_stream>>) {
      // If the handshake fails, the handler returns, and with it goes the last reference to the
      // session.
      ws_.next_layer().async_handshake(asio::ssl::stream_base::server,
                                       [self = this->shared_from_this()](beast::error_code ec) {
                                         if (!ec) self->read_request();
                                       });
    } else {
      read_request();
    }
  }

  void push(Out kind, std::string data) override {
    outq_.emplace_back(kind, std::move(data));
    // The stream allows one write at a time. While one is running the frame just waits in the
    // queue, and write_next picks it up in order.
    if (!writing_) write_next();
  }

 private:
  void read_request() {
    // The request is read separately from the upgrade so that on_request can look at it and still
    // choose another answer.
    http::async_read(ws_.next_layer(), buf_, req_, [self = this->shared_from_this()](beast::error_code ec, size_t) {
      if (!ec) self->on_request();
    });
  }

  // A request that is no upgrade, answered by the HTTP fallback.
  void answer_http(const Handler& handler) {
    RecordedRequest r;
    r.method = std::string(req_.method_string());
    r.target = std::string(req_.target());
    auto q = r.target.find('?');
    // "/a?b=1" gives the path "/a" and the query "b=1". Without a question mark q is npos, and
    // substr returns the whole target.
    r.path = r.target.substr(0, q);
    r.query = q == std::string::npos ? "" : r.target.substr(q + 1);
    r.request_line = r.method + " " + r.target + " HTTP/1.1";
    for (const auto& f : req_) r.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    r.body = req_.body();
    Reply reply = handler(r);
    // Shared with the write handler, because async_write only refers to the response and needs it
    // until the write ends.
    auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(reply.status),
                                                                    req_.version());
    if (!reply.reason.empty()) res->reason(reply.reason);
    for (const auto& [k, v] : reply.headers) res->set(k, v);
    res->body() = reply.body;
    // Derives the length header from the body, so it has to follow the body's assignment.
    res->prepare_payload();
    res->keep_alive(false);
    http::async_write(ws_.next_layer(), *res, [self = this->shared_from_this(), res](beast::error_code, size_t) {
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    });
  }

  void on_request() {
    // A plain request answered by the fallback leaves no handshake record. With no fallback set it
    // is recorded and goes on like an upgrade request.
    if (!websocket::is_upgrade(req_)) {
      Handler fallback;
      impl_->record([&] { fallback = impl_->http_fallback; });
      if (fallback) return answer_http(fallback);
    }
    RoomHandshake h;
    h.target = std::string(req_.target());
    for (const auto& f : req_) h.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
    std::optional<int> refuse;
    std::optional<RoomServer::Unanswered> unanswered;
    std::optional<std::string> redirect;
    // Recorded before the outcome is chosen, so wait_for_handshakes also counts requests that are
    // refused or left unanswered.
    impl_->record([&] {
      impl_->handshakes.push_back(std::move(h));
      refuse = impl_->refuse;
      unanswered = impl_->unanswered;
      redirect = impl_->redirect;
    });
    // The settings have a fixed precedence: unanswered comes before redirect, and redirect before
    // refuse.
    if (unanswered == RoomServer::Unanswered::Close) {
      beast::error_code ignored;
      beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
      beast::get_lowest_layer(ws_).socket().close(ignored);
      return;
    }
    if (unanswered == RoomServer::Unanswered::Hold) return hold();
    // With a redirect the status is 307 even if refuse is also set; *refuse is read only when
    // there is no redirect.
    if (refuse || redirect) {
      auto res = std::make_shared<http::response<http::string_body>>(
          redirect ? http::status::temporary_redirect : static_cast<http::status>(*refuse), req_.version());
      if (redirect) res->set(http::field::location, *redirect);
      res->body() = "refused";
      res->prepare_payload();
      res->keep_alive(false);
      http::async_write(ws_.next_layer(), *res, [self = this->shared_from_this(), res](beast::error_code, size_t) {
        beast::error_code ignored;
        beast::get_lowest_layer(self->ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
      });
      return;
    }
    // Captures this and not a shared pointer: the stream stores the callback and is itself a
    // member, so the session would own itself and never be freed.
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::pong) impl_->record([&] { impl_->pongs.emplace_back(payload); });
    });
    ws_.async_accept(req_, [self = this->shared_from_this()](beast::error_code ec) {
      if (!ec) self->on_open();
    });
  }

  // Reads and drops what the client sends, answering nothing, until it closes.
  void hold() {
    // The pending read keeps the session alive and notices when the client goes away. As open_
    // stays false, nothing is sent to it, and stop still reaches it through shutdown.
    ws_.next_layer().async_read_some(asio::buffer(held_), [self = this->shared_from_this()](beast::error_code ec, size_t) {
      if (!ec) self->hold();
    });
  }

  void on_open() {
    std::vector<std::string> greeting;
    impl_->record([&] {
      // Numbers follow the order of opening and are not reused, so a client that reconnects gets a
      // new one.
      index = impl_->next_index++;
      ++impl_->accepted;
      ++impl_->open;
      greeting = impl_->greeting;
    });
    // Must come before the greeting, since write_next sends nothing while open_ is false.
    open_ = true;
    for (auto& g : greeting) push(Out::Text, std::move(g));
    read_frame();
  }

  void read_frame() {
    // The next read starts only once on_frame is done with the last frame, so one connection's
    // frames are handled in order.
    ws_.async_read(buf_, [self = this->shared_from_this()](beast::error_code ec, size_t) { self->on_frame(ec); });
  }

  void on_frame(beast::error_code ec) {
    if (ec) return closed();
    std::string text = beast::buffers_to_string(buf_.data());
    // async_read appends to the buffer; without this the next text would begin with the current
    // one.
    buf_.consume(buf_.size());
    std::function<std::vector<std::string>(const std::string&)> responder;
    std::function<void(size_t, const std::string&)> router;
    bool relay = false;
    // The frame is recorded before any callback runs, so wait_for_frames can return before the
    // answer to that frame has been sent. The callbacks are copied here and called without the
    // lock, which lets them use the server's setters and getters.
    impl_->record([&] {
      impl_->frames.push_back({index, text});
      responder = impl_->responder;
      router = impl_->router;
      relay = impl_->relay;
    });
    if (responder)
      for (auto& r : responder(text)) push(Out::Text, std::move(r));
    if (router) router(index, text);
    // Passing this leaves out the sender, so a relayed frame goes to the other open connections.
    if (relay) impl_->each_session([&](SessionBase& s) { s.push(Out::Text, text); }, this);
    read_frame();
  }

  void closed() {
    // A session that never opened was not counted, and one already closed must not be counted down
    // or reported twice.
    if (!open_) return;
    open_ = false;
    std::function<void(size_t)> on_close;
    impl_->record([&] {
      --impl_->open;
      on_close = impl_->on_close;
    });
    if (on_close) on_close(index);
  }

  // Sends the front of the queue or marks the writer idle. Its handler calls it again, so one push
  // can drain the whole queue.
  void write_next() {
    if (outq_.empty() || !open_) {
      writing_ = false;
      return;
    }
    writing_ = true;
    auto [kind, data] = std::move(outq_.front());
    outq_.pop_front();
    // The buffers only point at these bytes, so the handler owns them until the write ends. A
    // shared pointer also lets the handler be copied.
    auto held = std::make_shared<std::string>(std::move(data));
    auto done = [self = this->shared_from_this(), held](beast::error_code ec, auto&&...) {
      // Stops the writer but does not close the session; the pending read reports the lost
      // connection.
      if (ec) {
        self->writing_ = false;
        return;
      }
      self->write_next();
    };
    switch (kind) {
      case Out::Text:
        ws_.text(true);
        ws_.async_write(asio::buffer(*held), done);
        break;
      // A ping carries at most 125 bytes by protocol, so a payload of 200 is cut to its first 125.
      case Out::Ping: ws_.async_ping(websocket::ping_data(held->data(), std::min<size_t>(held->size(), 125)), done); break;
      case Out::Close: ws_.async_close(websocket::close_code::normal, done); break;
    }
  }

  std::shared_ptr<RoomServer::Impl> impl_;
  Ws ws_;
  std::array<char, 512> held_{};
  beast::flat_buffer buf_;
  http::request<http::string_body> req_;
  std::deque<std::pair<Out, std::string>> outq_;
  bool writing_ = false;
  bool open_ = false;
};

using PlainWs = websocket::stream<beast::tcp_stream>;
using TlsWs = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace

namespace {
// Programs that a test starts must not inherit the server's sockets: a child holding the
// listening socket keeps the port taken after the server stopped, and one holding a
// connection keeps it open after the server closed it.
void close_on_exec(int fd) { ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC); }
}  // namespace

// Takes one connection and then arms itself again. An error, such as the acceptor being closed by
// stop, ends the chain.
void RoomServer::Impl::do_accept() {
  acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
    if (ec) return;
    close_on_exec(socket.native_handle());
    if (self->mode == Mode::Tls) {
      // The temporary pointer is gone after this statement; from start on, the session lives
      // through its first pending operation.
      std::make_shared<Session<TlsWs>>(self, beast::tcp_stream(std::move(socket)), self->ssl)->start();
    } else {
      std::make_shared<Session<PlainWs>>(self, beast::tcp_stream(std::move(socket)))->start();
    }
    self->do_accept();
  });
}

// The port is bound and listening before the constructor returns, so a client can connect at once.
// A port that cannot be bound makes it throw.
RoomServer::RoomServer(Mode mode, uint16_t port) : impl_(std::make_shared<Impl>()) {
  impl_->mode = mode;
  if (mode == Mode::Tls) {
    const std::string& cert = test_server_cert_pem();
    const std::string& key = test_server_key_pem();
    impl_->ssl.use_certificate_chain(asio::buffer(cert.data(), cert.size()));
    impl_->ssl.use_private_key(asio::buffer(key.data(), key.size()), asio::ssl::context::pem);
  }
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), port);
  impl_->acceptor.open(ep.protocol());
  close_on_exec(impl_->acceptor.native_handle());
  // Has to be set before bind. It lets a restarted server take a port on which old connections
  // still linger in the system.
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  // Queued before the thread starts, because run() returns at once when it has no work.
  impl_->do_accept();
  // A bare pointer is enough here, as the destructor joins the thread through stop before it lets
  // go of impl_.
  impl_->io_thread = std::thread([impl = impl_.get()] { impl->ioc.run(); });
}

RoomServer::~RoomServer() { stop(); }

// Not to be called from a router, responder or other callback: those run on the io thread, which
// cannot join itself. A second call finds no joinable thread and returns.
void RoomServer::stop() {
  if (!impl_->io_thread.joinable()) return;
  // Closing every socket ends every pending operation; the io thread then runs out of work
  // and the handlers (which hold the sessions, which hold the Impl) are gone.
  asio::post(impl_->ioc, [impl = impl_] {
    beast::error_code ignored;
    impl->acceptor.close(ignored);
    for (auto& w : impl->sessions)
      if (auto s = w.lock()) s->shutdown();
    impl->sessions.clear();
  });
  // The on_close callbacks of connections that were open run before this returns, so what they use
  // must live until then.
  impl_->io_thread.join();
}

// Asks the listening socket, which turns port 0 into the real number. It throws after stop, when
// that socket is closed.
uint16_t RoomServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string RoomServer::base_url() const {
  return std::string(impl_->mode == Mode::Tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

// Sent to connections that open later; those already open do not get it.
void RoomServer::set_greeting(std::vector<std::string> frames) {
  std::lock_guard lock(impl_->mu);
  impl_->greeting = std::move(frames);
}
void RoomServer::set_responder(std::function<std::vector<std::string>(const std::string&)> responder) {
  std::lock_guard lock(impl_->mu);
  impl_->responder = std::move(responder);
}
void RoomServer::set_relay(bool on) {
  std::lock_guard lock(impl_->mu);
  impl_->relay = on;
}
void RoomServer::set_refuse(std::optional<int> status) {
  std::lock_guard lock(impl_->mu);
  impl_->refuse = status;
}
void RoomServer::set_unanswered(std::optional<Unanswered> how) {
  std::lock_guard lock(impl_->mu);
  impl_->unanswered = how;
}
void RoomServer::set_redirect(std::optional<std::string> location) {
  std::lock_guard lock(impl_->mu);
  impl_->redirect = std::move(location);
}

// Returns before anything is written. A connection that is still in its handshake when the posted
// work runs is passed over.
void RoomServer::send_all(const std::string& text) {
  asio::post(impl_->ioc, [impl = impl_, text] {
    impl->each_session([&](SessionBase& s) { s.push(SessionBase::Out::Text, text); });
  });
}
void RoomServer::send_to(size_t connection, const std::string& text) {
  // Held weakly: a send posted while the server stops must not keep its io context alive.
  asio::post(impl_->ioc, [weak = std::weak_ptr<Impl>(impl_), connection, text] {
    auto impl = weak.lock();
    if (!impl) return;
    // A number that is unknown or already closed matches no session, and the text is dropped.
    impl->each_session([&](SessionBase& s) {
      if (s.index == connection) s.push(SessionBase::Out::Text, text);
    });
  });
}
void RoomServer::ping_all(const std::string& payload) {
  asio::post(impl_->ioc, [impl = impl_, payload] {
    impl->each_session([&](SessionBase& s) { s.push(SessionBase::Out::Ping, payload); });
  });
}
void RoomServer::close_all() {
  asio::post(impl_->ioc, [impl = impl_] {
    // The close goes through the write queue, so frames pushed earlier are sent first.
    impl->each_session([&](SessionBase& s) { s.push(SessionBase::Out::Close, {}); });
  });
}

// The router runs on the io thread without mu held. It may call send_to, which only posts, so the
// text goes out after the router has returned.
void RoomServer::set_router(std::function<void(size_t, const std::string&)> router) {
  std::lock_guard lock(impl_->mu);
  impl_->router = std::move(router);
}
void RoomServer::set_on_close(std::function<void(size_t)> on_close) {
  std::lock_guard lock(impl_->mu);
  impl_->on_close = std::move(on_close);
}
void RoomServer::set_http_fallback(Handler handler) {
  std::lock_guard lock(impl_->mu);
  impl_->http_fallback = std::move(handler);
}

std::vector<RoomHandshake> RoomServer::handshakes() const {
  std::lock_guard lock(impl_->mu);
  return impl_->handshakes;
}
std::vector<RoomFrame> RoomServer::frames() const {
  std::lock_guard lock(impl_->mu);
  return impl_->frames;
}
std::vector<std::string> RoomServer::pongs() const {
  std::lock_guard lock(impl_->mu);
  return impl_->pongs;
}
// Falls when the read on a connection fails, which can be a little after the client has gone.
size_t RoomServer::open_connections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->open;
}
size_t RoomServer::accepted_connections() const {
  std::lock_guard lock(impl_->mu);
  return impl_->accepted;
}
// n is the total since the server was built, not the number of new frames: with three recorded,
// waiting for 3 returns true at once and waiting for one more takes 4.
bool RoomServer::wait_for_frames(size_t n, std::chrono::milliseconds timeout) const {
  return impl_->wait(timeout, [&] { return impl_->frames.size() >= n; });
}
bool RoomServer::wait_for_handshakes(size_t n, std::chrono::milliseconds timeout) const {
  return impl_->wait(timeout, [&] { return impl_->handshakes.size() >= n; });
}
// Connections that have closed since still count, so this does not show that any is open now.
bool RoomServer::wait_for_connections(size_t accepted, std::chrono::milliseconds timeout) const {
  return impl_->wait(timeout, [&] { return impl_->accepted >= accepted; });
}
// Pongs are noticed only while a session reads, which an open one does between frames.
bool RoomServer::wait_for_pongs(size_t n, std::chrono::milliseconds timeout) const {
  return impl_->wait(timeout, [&] { return impl_->pongs.size() >= n; });
}

}  // namespace vo::test
