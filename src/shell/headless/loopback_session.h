#pragma once
// Inside the loopback server: the state its connections share and the two kinds of
// session. Boost.Beast's templates are costly to compile (most of all under the
// sanitizers), so the HTTP session, the WebSocket session and the server's own loop each
// live in a unit of their own and build side by side; the library's non-template parts are
// compiled once, in vo_asio.
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <chrono>
#include <list>
#include <string>
#include <string_view>

#include "src/base/thread.h"
#include "src/shell/headless/loopback_server.h"

namespace vo::shell {
namespace loopback {

inline constexpr const char* kLogTarget = "vaelmor_overlay_lib::shell";
inline constexpr size_t kMaxMessage = 16 * 1024 * 1024;
// Connections that still owe a whole request. A new one beyond this pushes out the one that
// has waited longest, so idle clients can neither hold every descriptor nor lock out a page.
inline constexpr size_t kMaxWaiting = 128;
// A request's head must arrive whole within this time; nobody can hold a connection open
// by sending it a byte at a time.
inline constexpr auto kRequestTime = std::chrono::seconds(5);
inline constexpr auto kAnswerTime = std::chrono::seconds(30);
// What one WebSocket client may have waiting to be sent; a client that reads nothing is
// dropped once it is reached.
inline constexpr size_t kMaxQueuedBytes = 16 * 1024 * 1024;
// After an accept that failed (no descriptors left, most often) the loop waits this long
// instead of spinning on a listening socket that stays readable.
inline constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// A connection that still owes its request; the server may push it out.
class Waiting {
 public:
  virtual void evict() = 0;

 protected:
  ~Waiting() = default;
};

}  // namespace loopback

struct LoopbackServer::Impl {
  LoopbackHooks hooks;
  std::string token;
  // The connections that wait for a whole request, oldest first (the server's thread only).
  // Declared before the context: sessions that the context destroys leave this list.
  std::list<loopback::Waiting*> waiting;
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor acceptor{ioc};
  boost::asio::steady_timer accept_pause{ioc};
  JoinableThread thread;
  int port = 0;
  std::atomic<uint64_t> next_page{1u << 20};  // apart from the ids of scripted pages
  bool accept_failing = false;

  bool token_ok(std::string_view target) const;
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }

  void accept_next();
  // Pushes out the oldest waiting connections until there is room for one more.
  void make_room();
};

namespace loopback {

// Serves HTTP on an accepted connection (loopback_http.cpp).
void start_http_session(boost::asio::ip::tcp::socket socket, LoopbackServer::Impl& server);
// Takes over a connection whose upgrade request was admitted (loopback_ws.cpp).
void start_ws_session(boost::asio::ip::tcp::socket socket, boost::beast::http::request<boost::beast::http::empty_body> req,
                      std::string label, LoopbackServer::Impl& server);

}  // namespace loopback
}  // namespace vo::shell
