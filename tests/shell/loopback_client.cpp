#include "tests/shell/loopback_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>

namespace vo::test {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {
tcp::endpoint loopback(int port) { return {asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}; }
}  // namespace

std::pair<int, std::string> loopback_get(int port, const std::string& target) {
  asio::io_context ioc;
  beast::tcp_stream s(ioc);
  http::request<http::empty_body> req(http::verb::get, target, 11);
  req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  bool answered = false;
  // Set once before the chain, so connect, write and read share the 10 s. A tcp_stream's deadline
  // acts on asynchronous operations alone, hence no blocking calls here.
  s.expires_after(std::chrono::seconds(10));
  s.async_connect(loopback(port), [&](beast::error_code ec) {
    if (ec) return;
    http::async_write(s, req, [&](beast::error_code wec, size_t) {
      if (wec) return;
      http::async_read(s, buf, res, [&](beast::error_code rec, size_t) { answered = !rec; });
    });
  });
  // Returns when no handler is left to run. A failed step starts no further one, so answered then
  // stays false.
  ioc.run();
  if (!answered) return {0, ""};
  return {static_cast<int>(res.result_int()), res.body()};
}

struct WsClient::Impl {
  asio::io_context ioc;
  websocket::stream<tcp::socket, false> ws{ioc};  // no permessage-deflate: cheaper to compile
  beast::error_code ec;
  int status = 0;
};

WsClient::WsClient(int port, const std::string& target) : impl_(std::make_unique<Impl>()) {
  impl_->ws.next_layer().connect(loopback(port), impl_->ec);
  if (impl_->ec) return;
  websocket::response_type res;
  // A server that declines the upgrade sets the error code and still fills res.
  impl_->ws.handshake(res, "127.0.0.1:" + std::to_string(port), target, impl_->ec);
  impl_->status = static_cast<int>(res.result_int());
}

WsClient::~WsClient() = default;
bool WsClient::connected() const { return !impl_->ec; }
std::string WsClient::error() const { return impl_->ec ? impl_->ec.message() : std::string(); }
int WsClient::status() const { return impl_->status; }
void WsClient::write(const std::string& text) { impl_->ws.write(asio::buffer(text)); }
std::string WsClient::read() {
  beast::flat_buffer b;
  impl_->ws.read(b);
  return beast::buffers_to_string(b.data());
}
int WsClient::native_handle() { return impl_->ws.next_layer().native_handle(); }

}  // namespace vo::test
