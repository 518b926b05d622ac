#pragma once
// The headless shell's loopback server: serves the embedded pages on 127.0.0.1 and carries
// the bridge over a WebSocket. The WebSocket, the bridge script, the asset protocol and
// the bridge in served pages all require the per-run token; peers that are not loopback
// addresses are dropped on accept; every request must name the server in its Host, and a
// WebSocket upgrade from a page must come from the server's own origin.
//
// Against floods: a request head must arrive whole within a few seconds, no request body is
// ever read, the connections that still owe a request are capped (a new one pushes out the
// oldest), a failed accept (no descriptors) pauses instead of spinning, and a WebSocket
// client that lets its unsent messages pile up past a bound is dropped.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "src/shell/bridge_core.h"

namespace vo::shell {

// 127.0.0.0/8, ::1 and IPv4-mapped 127.0.0.0/8, given as text.
bool loopback_peer(std::string_view address);
// The value of `key` in the query of a request target, percent-decoded.
std::optional<std::string> query_param(std::string_view target, std::string_view key);
// The Host a request must name: 127.0.0.1 or localhost, with the server's port. Another name
// that resolves here (DNS rebinding) is another site.
bool host_allowed(std::string_view host, int port);
// The Origin a WebSocket upgrade may carry: none (a program, not a page) or the server's own.
bool origin_allowed(std::optional<std::string_view> origin, int port);
// The window a served page belongs to: "minimap.html" is the minimap's, the rest the main window's.
std::string label_for_page(std::string_view path);

struct LoopbackHooks {
  // Whether a client may speak as the page of this window (it exists and shows an own page).
  std::function<bool(const std::string& label)> window_served;
  // A page message; the server calls it on its own thread, the hook moves it to the event loop.
  std::function<void(const Page& page, std::string message)> message;
  std::function<void(uint64_t page_id)> closed;
  std::function<std::optional<std::filesystem::path>()> scope_root;
};

class LoopbackServer {
 public:
  LoopbackServer(LoopbackHooks hooks, std::string token);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds 127.0.0.1:port (0: any free port) and starts serving; returns the bound port.
  std::expected<int, std::string> start(int port);
  void stop();
  const std::string& token() const { return token_; }
  std::string page_address() const;  // http://127.0.0.1:PORT/index.html?token=...

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::string token_;
};

// 32 random bytes as hex.
std::string make_token();

}  // namespace vo::shell
