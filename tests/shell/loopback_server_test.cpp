/*
 * Starts the headless shell with its loopback server in this process and talks to it as pages, raw
 * sockets and floods of connections would. The fixture reads the port and the token from the line
 * the shell writes once it serves, and the tests build their requests from these two. The first
 * tests check who is admitted and what is carried: peer address, Host, Origin, token, window and
 * file path. The later ones check that slow, oversized, numerous or unread connections do not hold
 * up the rest. The floods come from forked children, which the tests kill and reap themselves.
 */
#include "src/shell/headless/loopback_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "tests/shell/loopback_client.h"
#include "tests/shell/shell_support.h"

namespace {

using vo::json::Value;

TEST(Loopback, PeerTable) {
  struct Case {
    std::string address;
    bool admitted;
  };
  const std::vector<Case> cases = {{"127.0.0.1", true},      {"127.8.9.10", true}, {"::1", true},
                                   {"::ffff:127.0.0.1", true}, {"10.0.0.5", false}, {"192.168.1.2", false},
                                   {"::ffff:10.0.0.1", false}, {"fe80::1", false},  {"0.0.0.0", false},
                                   {"not an address", false}};
  for (const auto& c : cases) EXPECT_EQ(vo::shell::loopback_peer(c.address), c.admitted) << c.address;
}

// A parameter's name must match in full (tokens is not token), %20 is decoded to a space, and a
// fragment after # is not part of the value.
TEST(Loopback, QueryParams) {
  EXPECT_EQ(vo::shell::query_param("/x?token=ab%20c&window=main", "token"), "ab c");
  EXPECT_EQ(vo::shell::query_param("/x?token=ab&window=main#f", "window"), "main");
  EXPECT_EQ(vo::shell::query_param("/x?tokens=ab", "token"), std::nullopt);
  EXPECT_EQ(vo::shell::query_param("/x", "token"), std::nullopt);
  // The label is the page's name without slash and extension, except that index stands for the
  // main window.
  EXPECT_EQ(vo::shell::label_for_page("/minimap.html"), "minimap");
  EXPECT_EQ(vo::shell::label_for_page("/index.html"), "main");
}

class LoopbackServer : public ::testing::Test {
 protected:
  // Windows and data folder are set up before start(), so they are in place when the first request
  // comes. ASSERT in SetUp() keeps the test body from running with no port or token.
  void SetUp() override {
    rig = std::make_unique<vo::test::HeadlessRig>(0);
    ASSERT_TRUE(rig->shell->create_window(vo::test::main_spec()));
    ASSERT_TRUE(rig->shell->create_window(vo::test::minimap_spec()));
    ASSERT_TRUE(rig->shell->create_window(vo::test::login_spec()));
    // The process id keeps test processes that run at the same time out of each other's folder.
    data = std::filesystem::temp_directory_path() / ("vo_loopback_" + std::to_string(getpid()));
    std::filesystem::create_directories(data / "VaelmorCorvanOverlay");
    std::ofstream(data / "VaelmorCorvanOverlay" / "a.json") << "{\"a\":1}";
    // Lies one level above the folder that assets may come from, so that a request for it tests
    // the border and not a missing file.
    std::ofstream(data / "secret.txt") << "secret";
    rig->shell->set_local_data_dir(data.string());
    rig->start();
    std::string line = rig->wait_for("\"serving\"");
    ASSERT_FALSE(line.empty());
    std::string url = vo::json::parse(line).value()["serving"];
    auto colon = url.find(':', 7);
    port = std::stoi(url.substr(colon + 1));
    token = *vo::shell::query_param(url, "token");
    // The token cases below rely on this length: one of them cuts the token to 63 characters.
    ASSERT_EQ(token.size(), 64u);
  }
  void TearDown() override {
    // The shell ends before its data folder is removed.
    rig->finish();
    std::filesystem::remove_all(data);
  }

  std::pair<int, std::string> get(const std::string& target) { return vo::test::loopback_get(port, target); }
  std::unique_ptr<vo::test::WsClient> open(const std::string& target) {
    return std::make_unique<vo::test::WsClient>(port, target);
  }
  // Escapes slashes so that an absolute path travels as one segment of the URL: /tmp/a becomes
  // %2Ftmp%2Fa. Other characters pass as they are, so the path must hold none that mean something
  // in a URL.
  std::string enc(const std::filesystem::path& p) {
    std::string out;
    for (char c : p.string()) out += c == '/' ? std::string("%2F") : std::string(1, c);
    return out;
  }

  std::unique_ptr<vo::test::HeadlessRig> rig;
  std::filesystem::path data;
  int port = 0;
  std::string token;
};

TEST_F(LoopbackServer, WebSocketNeedsTheTokenAndAnOwnWindow) {
  struct Case {
    std::string target;
    bool accepted;
  };
  // The refused cases vary one thing at a time: a token that is missing or not exact, a window
  // without access, an unknown window, another path. The last case shows that the same request
  // passes when everything fits.
  const std::vector<Case> cases = {
      {"/__vo/ws?window=main", false},
      {"/__vo/ws?token=" + std::string(64, '0') + "&window=main", false},
      {"/__vo/ws?token=" + token.substr(0, 63) + "&window=main", false},
      {"/__vo/ws?token=" + token + "&window=vornpilot-login", false},
      {"/__vo/ws?token=" + token + "&window=nowhere", false},
      {"/elsewhere?token=" + token + "&window=main", false},
      {"/__vo/ws?token=" + token + "&window=main", true},
  };
  for (const auto& c : cases) {
    auto w = open(c.target);
    EXPECT_EQ(w->connected(), c.accepted) << c.target << ": " << w->error();
    if (!c.accepted) {
      // The refusal is a plain HTTP answer to the upgrade request, so there is a status although
      // no WebSocket came about.
      EXPECT_EQ(w->status(), 403) << c.target;
    }
  }
}

TEST_F(LoopbackServer, CarriesInvokeListenAndEmit) {
  // Refuses whatever reaches it with a text of its own. The plugin: commands below get other
  // answers, which shows that the shell settles them before this handler.
  rig->shell->on_invoke([](vo::shell::Invoke inv) { inv.respond(false, "Command " + inv.command + " not found"); });
  auto main = open("/__vo/ws?token=" + token + "&window=main");
  auto mini = open("/__vo/ws?token=" + token + "&window=minimap");
  ASSERT_TRUE(main->connected());
  ASSERT_TRUE(mini->connected());

  main->write(R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"position://update","handler":9}})");
  // Reading the answer first makes sure that the listener is registered before emit() runs; an
  // earlier event could find no listener.
  EXPECT_EQ(Value::parse(main->read())["ok"], true);
  ASSERT_TRUE(rig->shell->emit("position://update", R"({"px":1.5})"));
  Value ev = Value::parse(main->read());
  EXPECT_EQ(ev["event"], "position://update");
  // The number passed as handler in the listen call comes back with the event.
  EXPECT_EQ(ev["handlers"], Value::array({9}));

  mini->write(R"({"id":2,"cmd":"plugin:window|set_size","args":{}})");
  Value refused = Value::parse(mini->read());
  EXPECT_EQ(refused["ok"], false);
  // The minimap may not resize itself, and the error names both the command and the window that
  // was refused.
  EXPECT_EQ(refused["error"], "plugin:window|set_size not allowed on window \"minimap\"");

  mini->write(R"({"id":3,"cmd":"get_settingz","args":{}})");
  EXPECT_EQ(Value::parse(mini->read())["error"], "Command get_settingz not found");

  // Text that does not parse has no id to return, so the answer carries null. The connection
  // survives it: the next command goes over the same socket.
  mini->write("{broken");
  Value bad = Value::parse(mini->read());
  EXPECT_TRUE(bad["id"].is_null());
  EXPECT_EQ(bad["ok"], false);

  // A page event from the minimap reaches the listener of the main page.
  mini->write(R"({"id":4,"cmd":"plugin:event|emit","args":{"event":"position://update","payload":2}})");
  // The minimap registered no listener, so its next message is the answer to its own command,
  // while the event arrives on the main page's socket.
  EXPECT_EQ(Value::parse(mini->read())["ok"], true);
  EXPECT_EQ(Value::parse(main->read())["payload"], 2);
}

TEST_F(LoopbackServer, BridgeScriptAndFilesNeedTheToken) {
  EXPECT_EQ(get("/__vo/bridge.js?window=main").first, 403);
  auto [status, body] = get("/__vo/bridge.js?token=" + token + "&window=main");
  EXPECT_EQ(status, 200);
  EXPECT_NE(body.find("__VO_BRIDGE__"), std::string::npos);
  // The script carries the token inside it, which is why fetching it must need the token already.
  EXPECT_NE(body.find(token), std::string::npos);
  // A valid token is not enough: the login window gets no bridge.
  EXPECT_EQ(get("/__vo/bridge.js?token=" + token + "&window=vornpilot-login").first, 403);

  std::string inside = enc(data / "VaelmorCorvanOverlay" / "a.json");
  EXPECT_EQ(get("/__vo/asset/" + inside + "?token=" + token), std::make_pair(200, std::string("{\"a\":1}")));
  EXPECT_EQ(get("/__vo/asset/" + inside).first, 403);
  // The file exists, so the 403 comes from where it lies.
  EXPECT_EQ(get("/__vo/asset/" + enc(data / "secret.txt") + "?token=" + token).first, 403);
  // The path starts with the permitted folder and leaves it through the encoded "..". A check that
  // compared the beginning of the text would let it through.
  EXPECT_EQ(get("/__vo/asset/" + enc(data / "VaelmorCorvanOverlay") + "%2F..%2Fsecret.txt?token=" + token).first, 403);
  // Inside the permitted folder a missing file is 404, which keeps 403 for what may not be asked
  // for.
  EXPECT_EQ(get("/__vo/asset/" + enc(data / "VaelmorCorvanOverlay" / "none.json") + "?token=" + token).first, 404);
}

// --- floods and foreign sites

// A raw connection to the server, for requests no well-behaved client would send.
int raw_connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// ASSERT_EQ leaves this helper alone, so the calling test goes on after a failed send.
// MSG_NOSIGNAL makes a send to a closed connection return an error; without it SIGPIPE would end
// the test process.
void raw_send(int fd, const std::string& text) { ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size())); }

// Reads until the peer closes or `limit` passes: what arrived, and whether the peer closed.
std::pair<std::string, bool> raw_read_all(int fd, std::chrono::milliseconds limit) {
  std::string got;
  auto end = std::chrono::steady_clock::now() + limit;
  char buf[65536];
  for (;;) {
    // The time left is worked out anew in each round, so a peer that keeps sending small pieces
    // cannot stretch the limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return {got, false};
    pollfd p{fd, POLLIN, 0};
    // A time-out or an interrupted poll goes back to the check of the time left, which decides
    // whether to stop.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // A reset counts as closed, just like an orderly end.
    if (n <= 0) return {got, true};
    got.append(buf, static_cast<size_t>(n));
  }
}

int status_of(const std::string& response) {
  // The prefix is 9 characters long, so the three digits at 9 are the status: "HTTP/1.1 403
  // Forbidden" gives 403. An empty or foreign answer gives 0.
  if (!response.starts_with("HTTP/1.1 ")) return 0;
  return std::stoi(response.substr(9, 3));
}

TEST(Loopback, HostAndOriginTables) {
  struct Host {
    std::string host;
    bool allowed;
  };
  // The port is part of the match, so the right name without it or with 4001 is refused. So is a
  // name that merely begins with 127.0.0.1.
  for (const auto& c : std::vector<Host>{{"127.0.0.1:4000", true},
                                          {"localhost:4000", true},
                                          {"127.0.0.1", false},
                                          {"localhost", false},
                                          {"127.0.0.1:4001", false},
                                          {"evil.example:4000", false},
                                          {"127.0.0.1.evil.example:4000", false},
                                          {"", false}})
    EXPECT_EQ(vo::shell::host_allowed(c.host, 4000), c.allowed) << c.host;
  struct Origin {
    std::optional<std::string_view> origin;
    bool allowed;
  };
  // A request without an Origin passes, since clients other than browsers send none. An Origin
  // that is present has to match in scheme, name and port; an empty one or the "null" that
  // browsers send for opaque origins does not.
  for (const auto& c : std::vector<Origin>{{std::nullopt, true},
                                            {"http://127.0.0.1:4000", true},
                                            {"http://localhost:4000", true},
                                            {"http://evil.example:4000", false},
                                            {"null", false},
                                            {"https://127.0.0.1:4000", false},
                                            {"", false}})
    EXPECT_EQ(vo::shell::origin_allowed(c.origin, 4000), c.allowed) << c.origin.value_or("(none)");
}

TEST_F(LoopbackServer, AForeignHostOrOriginIsRefused) {
  const std::string p = std::to_string(port);
  const std::string bridge = "/__vo/bridge.js?token=" + token + "&window=main";
  struct Case {
    std::string host;
    int status;
  };
  for (const auto& c : std::vector<Case>{{"127.0.0.1:" + p, 200}, {"localhost:" + p, 200}, {"rebound.example:" + p, 403}, {"", 403}}) {
    int fd = raw_connect(port);
    ASSERT_GE(fd, 0);
    std::string host = c.host.empty() ? "" : "Host: " + c.host + "\r\n";
    raw_send(fd, "GET " + bridge + " HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
    EXPECT_EQ(status_of(raw_read_all(fd, std::chrono::seconds(5)).first), c.status) << c.host;
    ::close(fd);
  }
  const std::string ws = "/__vo/ws?token=" + token + "&window=main";
  struct WsCase {
    std::string origin;
    int status;
  };
  for (const auto& c : std::vector<WsCase>{{"", 101}, {"http://127.0.0.1:" + p, 101}, {"http://rebound.example:" + p, 403}, {"null", 403}}) {
    int fd = raw_connect(port);
    ASSERT_GE(fd, 0);
    std::string origin = c.origin.empty() ? "" : "Origin: " + c.origin + "\r\n";
    raw_send(fd, "GET " + ws + " HTTP/1.1\r\nHost: 127.0.0.1:" + p +
                     "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                     "Sec-WebSocket-Version: 13\r\n" + origin + "\r\n");
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char buf[4096];
    // Stops at the end of the headers: after a 101 the connection stays open, and reading until
    // the close would take the full 5 s.
    while (got.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd pf{fd, POLLIN, 0};
      if (::poll(&pf, 1, 200) <= 0) continue;
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(status_of(got), c.status) << "Origin " << c.origin;
    ::close(fd);
  }
}

TEST_F(LoopbackServer, AHalfSentOrDrippingRequestIsDroppedWithinSeconds) {
  int half = raw_connect(port);
  int drip = raw_connect(port);
  ASSERT_GE(half, 0);
  ASSERT_GE(drip, 0);
  // Stops in the middle of a header's name and sends nothing more.
  raw_send(half, "GET /index.html HTTP/1.1\r\nHo");
  auto start = std::chrono::steady_clock::now();
  bool drip_closed = false;
  // Contains no blank line, so the request never becomes complete. It also outlasts the 8 s
  // allowed below: at 250 ms a byte, the 34 bytes before the run of a's take 8.5 s by themselves.
  const std::string slow = "GET /index.html HTTP/1.1\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  for (size_t i = 0; i < slow.size() && !drip_closed; ++i) {
    // Once the server has closed the connection, a send may fail before the poll sees the close;
    // either one ends the loop.
    if (::send(drip, &slow[i], 1, MSG_NOSIGNAL) != 1) drip_closed = true;
    pollfd pf{drip, POLLIN, 0};
    if (::poll(&pf, 1, 250) > 0) drip_closed = true;  // only the close can arrive
  }
  EXPECT_TRUE(drip_closed) << "a client sending a byte every 250 ms held its connection";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  // This connection has waited through the whole drip, so it is usually closed by now and the read
  // returns at once.
  EXPECT_TRUE(raw_read_all(half, std::chrono::seconds(3)).second) << "a half-sent request was held";
  ::close(half);
  ::close(drip);
}

TEST_F(LoopbackServer, NoBodyIsReadAndTheRefusalComesAtOnce) {
  int fd = raw_connect(port);
  ASSERT_GE(fd, 0);
  auto start = std::chrono::steady_clock::now();
  // Announces 100,000,000 bytes and sends none, so a server that waited for the body would give no
  // answer in time. The token is missing as well: 413 instead of 403 shows that the length is
  // judged first.
  raw_send(fd, "GET /__vo/bridge.js?window=main HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                   "\r\nContent-Length: 100000000\r\n\r\n");
  auto [got, closed] = raw_read_all(fd, std::chrono::seconds(3));
  EXPECT_EQ(status_of(got), 413);
  EXPECT_TRUE(closed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  ::close(fd);
}

// Opens `count` connections to the server in a child process of its own (its own table of
// descriptors), waits until each is through its handshake, and keeps them open until
// killed; every tenth sends half a request. Tells `ready_fd` how many got connected.
pollfd g_flood_fds[10000];

pid_t flood_child(int port, int count, int ready_fd) {
  // Other threads of this process may hold a lock, such as the allocator's, at the moment of the
  // fork. No thread would release it in the child, so the child must not allocate.
  pollfd* fds = g_flood_fds;  // allocated before the fork: the child only makes system calls
  if (count > 10000) count = 10000;
  pid_t pid = ::fork();
  // Returns in the parent, and with -1 when the fork failed. The child goes on below and never
  // returns.
  if (pid != 0) return pid;
  rlimit rl{};
  ::getrlimit(RLIMIT_NOFILE, &rl);
  // Raises the soft limit to the hard one, as far as a process may go without privileges.
  rl.rlim_cur = rl.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &rl);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int opened = 0;
  for (int i = 0; i < count; ++i) {
    // Non-blocking, so that connect() returns with EINPROGRESS and the handshakes proceed side by
    // side.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) break;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
      ::close(fd);
      continue;
    }
    fds[opened++] = pollfd{fd, POLLOUT, 0};
  }
  // Ready when every handshake is through (or failed): the connections are real, not
  // attempts still waiting in the listening socket's queue.
  int settled = 0;
  // At most 600 waits of 100 ms, so about 60 s even if some handshakes never finish.
  for (int round = 0; round < 600 && settled < opened; ++round) {
    ::poll(fds, static_cast<nfds_t>(opened), 100);
    settled = 0;
    for (int i = 0; i < opened; ++i) {
      // Marks the connection as settled. If it went on asking for POLLOUT, poll() would return at
      // once and the 600 rounds would be used up without waiting.
      if (fds[i].revents) fds[i].events = 0;
      settled += fds[i].events == 0;
    }
  }
  int connected = 0;
  for (int i = 0; i < opened; ++i) {
    int err = 1;
    socklen_t len = sizeof err;
    // A failed connect wakes poll() just as a finished one does; SO_ERROR tells them apart, with 0
    // for connected.
    if (fds[i].events == 0 && ::getsockopt(fds[i].fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
      ++connected;
      if (i % 10 == 0) (void)!::send(fds[i].fd, "GET / HTTP/1.1\r\nHo", 18, MSG_NOSIGNAL);
    }
  }
  (void)!::write(ready_fd, &connected, sizeof connected);
  // The child must not return into the test runner it was forked from, so it sleeps until the
  // parent's SIGKILL.
  for (;;) ::pause();
}

TEST_F(LoopbackServer, TwentyThousandIdleConnectionsLeaveATokenRequestAnswered) {
  // Two children of 10,000 each: one process may not hold 20,000 descriptors here.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // Both children write to the same pipe. A write as small as one int is atomic there, so each
  // read below gets one whole count, in whichever order they finish.
  std::vector<pid_t> children{flood_child(port, 10000, ready[1]), flood_child(port, 10000, ready[1])};
  int opened = 0;
  for (size_t i = 0; i < children.size(); ++i) {
    int n = 0;
    ASSERT_EQ(::read(ready[0], &n, sizeof n), ssize_t(sizeof n));
    opened += n;
  }
  ::close(ready[0]);
  ::close(ready[1]);
  // Allows 1,000 of the 20,000 to fail.
  EXPECT_GE(opened, 19000) << "the flood could not open its connections";
  std::fprintf(stderr, "%d idle connections made\n", opened);
  // The clock starts once the flood stands, so it times the request alone.
  auto start = std::chrono::steady_clock::now();
  auto [status, body] = get("/__vo/bridge.js?token=" + token + "&window=main");
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(status, 200);
  EXPECT_LT(took, std::chrono::seconds(1)) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  for (pid_t c : children) {
    ::kill(c, SIGKILL);
    ::waitpid(c, nullptr, 0);
  }
}

TEST_F(LoopbackServer, AcceptPausesWhenDescriptorsRunOut) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = flood_child(port, 2000, ready[1]);
  int n = 0;
  ASSERT_EQ(::read(ready[0], &n, sizeof n), ssize_t(sizeof n));
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  // Leave this process a handful of free descriptors: the server's accepts run out of them.
  int highest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(highest);
  rlimit low = saved;
  // open() returned the lowest free descriptor, and the limit is one above the highest allowed
  // number. With 40 returned, the limit is 48 and at most 40 to 47 can still be opened.
  low.rlim_cur = static_cast<rlim_t>(highest + 8);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  // This thread sleeps, so the processor time measured is that of the process's other threads. A
  // loop that retried accept() without pause would use close to the full second, twice what is
  // allowed.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ::getrusage(RUSAGE_SELF, &after);
  // Restored before anything else here needs a descriptor.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  auto cpu = [](const rusage& r) { return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6; };
  EXPECT_LT(cpu(after) - cpu(before), 0.5) << "the accept loop spins while no descriptor is left";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // With the limit back and the flood gone, the server must accept again: the pause may not be
  // final.
  EXPECT_EQ(get("/__vo/bridge.js?token=" + token + "&window=main").first, 200);
}

TEST_F(LoopbackServer, AWebSocketClientThatNeverReadsIsDropped) {
  auto w = open("/__vo/ws?token=" + token + "&window=main");
  ASSERT_TRUE(w->connected());
  w->write(R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"flood://x","handler":1}})");
  EXPECT_EQ(Value::parse(w->read())["ok"], true);
  // A little over 1 MiB, so the 32 events come to about 32 MiB, meant to be far more than the
  // socket's buffers take.
  const std::string payload = "\"" + std::string(1 << 20, 'x') + "\"";
  const size_t events = 32;
  // The client reads nothing meanwhile, and emit() still has to report success for each event.
  for (size_t i = 0; i < events; ++i) ASSERT_TRUE(rig->shell->emit("flood://x", payload));
  // Now it reads: what the kernel held, then the end.
  auto [got, closed] = raw_read_all(w->native_handle(), std::chrono::seconds(10));
  EXPECT_TRUE(closed) << "the client was fed " << got.size() << " bytes and kept";
  // Fewer bytes than 24 of the 32 events must have arrived. A server that kept everything queued
  // for the client would deliver them all.
  EXPECT_LT(got.size(), events * payload.size() * 3 / 4);
}

}  // namespace
