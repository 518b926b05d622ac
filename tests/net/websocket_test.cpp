#include "src/net/websocket.h"

#include <gtest/gtest.h>

#include "tests/support/http_server.h"
#include "tests/support/room_server.h"

namespace vo::net {
namespace {

using vo::test::HttpServer;
using vo::test::RoomServer;

std::string ws_url(const RoomServer& s, bool tls) {
  return std::string(tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(s.port()) + "/ws";
}

TEST(WebSocketUrl, SchemesAccepted) {
  // A remote host needs wss; plain ws passes for the two loopback hosts.
  EXPECT_TRUE(check_ws_url("wss://kestrova.example/ws"));
  EXPECT_TRUE(check_ws_url("ws://127.0.0.1:9/ws"));
  EXPECT_TRUE(check_ws_url("ws://localhost/ws"));
  EXPECT_FALSE(check_ws_url("ws://kestrova.example/ws"));  // credentials never in clear
  EXPECT_FALSE(check_ws_url("https://kestrova.example/ws"));
  EXPECT_FALSE(check_ws_url("not a url"));
}

TEST(WebSocketRedirect, OnlySameHostOverWssOrLoopbackWs) {
  struct Case {
    std::string from, to;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"wss://a.example/ws", "wss://a.example/other", true},
      {"wss://a.example/ws", "wss://a.example:8443/ws", true},
      {"wss://a.example/ws", "wss://b.example/ws", false},
      {"wss://a.example/ws", "ws://a.example/ws", false},
      {"ws://127.0.0.1:1/ws", "ws://127.0.0.1:2/ws", true},
      {"ws://127.0.0.1:1/ws", "ws://localhost:2/ws", false},
      {"wss://127.0.0.1/ws", "ws://127.0.0.1/ws", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ws_redirect_allowed(*parse_url(c.from), *parse_url(c.to)), c.allowed) << c.from << " -> " << c.to;
}

TEST(WebSocket, TlsWithTheTestCaCarriesHeadersAndTexts) {
  RoomServer server(RoomServer::Mode::Tls);
  // The prefix tells an answer made by the server from the client's own text.
  server.set_responder([](const std::string& in) { return std::vector<std::string>{"echo:" + in}; });
  WsOptions o;
  o.url = ws_url(server, true);
  o.ca_file = HttpServer::ca_file();
  o.headers = {{"Origin", "https://x.example"}, {"Authorization", "Bearer abc"}};
  auto ws = WebSocket::connect(o);
  ASSERT_TRUE(ws) << ws.error();
  ASSERT_TRUE((*ws)->send_text("hola"));
  (*ws)->set_read_timeout(std::chrono::seconds(5));
  auto m = (*ws)->read();
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->kind, WsKind::Text);
  EXPECT_EQ(m->data, "echo:hola");
  auto hs = server.handshakes().at(0);
  EXPECT_EQ(hs.header("Origin"), "https://x.example");
  EXPECT_EQ(hs.header("Authorization"), "Bearer abc");
  EXPECT_TRUE(hs.header("Sec-WebSocket-Key"));
}

TEST(WebSocket, TlsWithoutTheCaFailsWithoutNamingHeaders) {
  RoomServer server(RoomServer::Mode::Tls);
  WsOptions o;
  o.url = ws_url(server, true);
  // The first attempt names a CA file that does not exist. The second, further down, names none,
  // so the test CA is unknown to the client. Neither error may contain the header value.
  o.ca_file = "/nonexistent/ca.pem";
  o.headers = {{"Authorization", "Bearer very-secret"}};
  auto ws = WebSocket::connect(o);
  ASSERT_FALSE(ws);
  EXPECT_EQ(ws.error().find("very-secret"), std::string::npos);
  o.ca_file.reset();
  ::unsetenv("VAELMOR_CA_FILE");
  ws = WebSocket::connect(o);
  ASSERT_FALSE(ws);
  EXPECT_NE(ws.error().find("TLS"), std::string::npos) << ws.error();
  EXPECT_EQ(ws.error().find("very-secret"), std::string::npos);
}

TEST(WebSocket, ReadTimeOutIsNotAnErrorAndLosesNothing) {
  RoomServer server(RoomServer::Mode::Plain);
  WsOptions o;
  o.url = ws_url(server, false);
  auto ws = WebSocket::connect(o);
  ASSERT_TRUE(ws) << ws.error();
  (*ws)->set_read_timeout(std::chrono::milliseconds(30));
  auto m = (*ws)->read();
  ASSERT_TRUE(m);
  // Silence for 30 ms is a successful result of its own kind, so the caller can go on reading from
  // the same connection.
  EXPECT_EQ(m->kind, WsKind::TimedOut);
  ASSERT_TRUE(server.wait_for_connections(1));
  server.send_all(std::string(200000, 'z'));  // large enough to arrive across several reads
  std::string got;
  // Each read waits at most 30 ms for data, so a message in several pieces may meet time-outs on
  // the way. Bytes that have already arrived must be kept across them, or the comparison after the
  // loop fails. The bound of 300 rounds ends the loop if the text never comes.
  for (int i = 0; i < 300 && got.empty(); ++i) {
    auto r = (*ws)->read();
    ASSERT_TRUE(r) << r.error();
    if (r->kind == WsKind::Text) got = r->data;
  }
  EXPECT_EQ(got, std::string(200000, 'z'));
}

TEST(WebSocket, PingIsAnsweredAndReportedAndCloseIsSeen) {
  RoomServer server(RoomServer::Mode::Plain);
  WsOptions o;
  o.url = ws_url(server, false);
  auto ws = WebSocket::connect(o);
  ASSERT_TRUE(ws);
  (*ws)->set_read_timeout(std::chrono::seconds(5));
  ASSERT_TRUE(server.wait_for_connections(1));  // the server side has finished its accept
  server.ping_all("p-1");
  auto m = (*ws)->read();
  ASSERT_TRUE(m);
  // The ping is both handed to the caller and answered with the same payload, without the test
  // sending anything.
  EXPECT_EQ(m->kind, WsKind::Ping);
  EXPECT_EQ(m->data, "p-1");
  ASSERT_TRUE(server.wait_for_pongs(1));
  EXPECT_EQ(server.pongs()[0], "p-1");
  server.close_all();
  m = (*ws)->read();
  ASSERT_TRUE(m) << m.error();
  // An orderly close by the server still gives a value, so callers must look at the kind and not
  // just at success.
  EXPECT_EQ(m->kind, WsKind::Close);
}

TEST(WebSocket, SameHostRedirectIsFollowedAndBounded) {
  RoomServer target(RoomServer::Mode::Plain);
  RoomServer first(RoomServer::Mode::Plain);
  first.set_redirect(ws_url(target, false));
  WsOptions o;
  o.url = ws_url(first, false);
  auto ws = WebSocket::connect(o);
  ASSERT_TRUE(ws) << ws.error();
  // The connection reports the address it ended up at, not the one it was asked for.
  EXPECT_EQ((*ws)->url(), ws_url(target, false));
  EXPECT_EQ(target.handshakes().size(), 1u);

  RoomServer loop(RoomServer::Mode::Plain);
  loop.set_redirect("/ws");  // to itself, for ever
  o.url = ws_url(loop, false);
  // The limit counts redirects, not requests: the first three answers use it up, and the fourth,
  // which asks for one more, ends the attempt.
  o.max_redirects = 3;
  ws = WebSocket::connect(o);
  ASSERT_FALSE(ws);
  EXPECT_EQ(ws.error(), "too many redirects");
  EXPECT_EQ(loop.handshakes().size(), 4u);  // the first request and three redirects
}

TEST(WebSocket, RedirectToAnotherHostIsRefusedBeforeItIsRequested) {
  RoomServer other(RoomServer::Mode::Plain);
  RoomServer first(RoomServer::Mode::Plain);
  // The target is a running server on the same machine, so its empty handshake list shows that the
  // redirect was refused, not that the connection failed.
  first.set_redirect("ws://localhost:" + std::to_string(other.port()) + "/ws");
  WsOptions o;
  o.url = ws_url(first, false);
  o.headers = {{"Authorization", "Bearer s3cr3t"}};
  auto ws = WebSocket::connect(o);
  ASSERT_FALSE(ws);
  EXPECT_EQ(ws.error().find("s3cr3t"), std::string::npos);
  EXPECT_TRUE(other.handshakes().empty());
}

TEST(WebSocket, AFailedUpgradeSaysWhatHappened) {
  struct Case {
    const char* name;
    // Each row sets one of these two at most: a status to refuse with, or a way of giving no
    // answer.
    std::optional<int> refuse;
    std::optional<RoomServer::Unanswered> unanswered;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"refused", 403, std::nullopt, "upgrade refused: HTTP 403 Forbidden"},
      {"closed unanswered", std::nullopt, RoomServer::Unanswered::Close,
       "upgrade: the server closed the connection without an answer"},
      {"held unanswered", std::nullopt, RoomServer::Unanswered::Hold, "upgrade: timed out"},
  };
  // Both transports share one expected text, so an error must read the same over plain sockets and
  // TLS.
  for (bool tls : {false, true}) {
    for (const Case& c : cases) {
      RoomServer server(tls ? RoomServer::Mode::Tls : RoomServer::Mode::Plain);
      server.set_refuse(c.refuse);
      server.set_unanswered(c.unanswered);
      WsOptions o;
      o.url = ws_url(server, tls);
      o.ca_file = HttpServer::ca_file();
      // Only the held upgrade waits out the limit; the others get room for a slow TLS handshake.
      o.connect_timeout = std::chrono::milliseconds(c.unanswered == RoomServer::Unanswered::Hold ? 1500 : 10'000);
      auto ws = WebSocket::connect(o);
      ASSERT_FALSE(ws) << c.name;
      EXPECT_EQ(ws.error(), c.error) << c.name << (tls ? " over TLS" : "");
    }
  }
}

TEST(WebSocket, ConnectionRefusedIsAnError) {
  uint16_t port;
  {
    // This server exists just to obtain a port number; it is destroyed at the end of the block, so
    // its listener is gone when the client connects.
    RoomServer gone(RoomServer::Mode::Plain);
    port = gone.port();
  }
  WsOptions o;
  o.url = "ws://127.0.0.1:" + std::to_string(port) + "/ws";
  auto ws = WebSocket::connect(o);
  ASSERT_FALSE(ws);
  EXPECT_NE(ws.error().find("connect"), std::string::npos) << ws.error();
}

}  // namespace
}  // namespace vo::net
