#include "src/shell/headless/loopback_server.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <boost/asio/ip/address.hpp>
#include <fmt/format.h>

#include "src/base/log.h"
#include "src/shell/asset_path.h"
#include "src/shell/headless/loopback_session.h"

namespace vo::shell {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

bool host_allowed(std::string_view host, int port) {
  return host == fmt::format("127.0.0.1:{}", port) || host == fmt::format("localhost:{}", port);
}

bool origin_allowed(std::optional<std::string_view> origin, int port) {
  if (!origin) return true;  // not a browser page: a program on this machine
  return *origin == fmt::format("http://127.0.0.1:{}", port) || *origin == fmt::format("http://localhost:{}", port);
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
    // The first match wins: in "/a?x=1&token=ab&token=cd" the key "token" gives "ab". A key
    // without "=" gives an empty value, and a value that cannot be decoded counts as missing.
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
  // An empty token is the sign of failure; start() refuses to serve with it.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

bool LoopbackServer::Impl::token_ok(std::string_view target) const {
  auto t = query_param(target, "token");
  // The sizes must match first, as CRYPTO_memcmp reads token.size() bytes from both; its time does
  // not depend on where they differ.
  return t && !token.empty() && t->size() == token.size() && CRYPTO_memcmp(t->data(), token.data(), token.size()) == 0;
}

void LoopbackServer::Impl::make_room() {
  while (waiting.size() >= loopback::kMaxWaiting) waiting.front()->evict();
}

void LoopbackServer::Impl::accept_next() {
  acceptor.async_accept([this](error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      // Most often no descriptor is left. The listening socket stays readable, so an
      // immediate retry would spin: free a waiting connection and pause.
      if (!accept_failing) VO_WARN(loopback::kLogTarget, "loopback server: accept failed: {}", ec.message());
      // Keeps a run of failures to one warning; the next good accept clears it.
      accept_failing = true;
      if (!waiting.empty()) waiting.front()->evict();
      accept_pause.expires_after(loopback::kAcceptPause);
      accept_pause.async_wait([this](error_code wait_ec) {
        if (!wait_ec) accept_next();
      });
      return;
    }
    accept_failing = false;
    error_code pec;
    // Fails if the peer is already gone; such a socket is closed like a foreign one.
    auto peer = socket.remote_endpoint(pec);
    if (pec || !loopback_peer(peer.address().to_string())) {
      VO_WARN(loopback::kLogTarget, "loopback server: refused a peer that is not on this machine");
      error_code ignored;
      socket.close(ignored);
    } else {
      loopback::start_http_session(std::move(socket), *this);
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
  error_code ec;
  tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  impl_->acceptor.open(ep.protocol(), ec);
  if (!ec) impl_->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) impl_->acceptor.bind(ep, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(fmt::format("cannot listen on 127.0.0.1:{}: {}", port, ec.message()));
  // With port 0 the system picks one, so the real number is read back before the thread starts:
  // the Host and Origin checks compare against it.
  impl_->port = impl_->acceptor.local_endpoint().port();
  // run() returns at once when it has no work, so an accept must be pending before the thread
  // starts.
  impl_->accept_next();
  bool started = impl_->thread.start("loopback-server", [this] {
    try {
      impl_->ioc.run();
    } catch (const std::exception& e) {
      VO_ERROR(loopback::kLogTarget, "loopback server stopped: {}", e.what());
    }
  });
  if (!started) return std::unexpected(std::string("cannot start the loopback server thread"));
  return impl_->port;
}

void LoopbackServer::stop() {
  if (!impl_) return;
  // Makes run() return without serving what is still pending; those handlers are destroyed with
  // the context. A second call finds no thread to join.
  impl_->ioc.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string LoopbackServer::page_address() const {
  return impl_->origin() + "/index.html?token=" + token_;
}

}  // namespace vo::shell
