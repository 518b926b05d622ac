#include "src/shell/headless/loopback_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <fstream>

#include "tests/shell/shell_support.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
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

TEST(Loopback, QueryParams) {
  EXPECT_EQ(vo::shell::query_param("/x?token=ab%20c&window=main", "token"), "ab c");
  EXPECT_EQ(vo::shell::query_param("/x?token=ab&window=main#f", "window"), "main");
  EXPECT_EQ(vo::shell::query_param("/x?tokens=ab", "token"), std::nullopt);
  EXPECT_EQ(vo::shell::query_param("/x", "token"), std::nullopt);
  EXPECT_EQ(vo::shell::label_for_page("/minimap.html"), "minimap");
  EXPECT_EQ(vo::shell::label_for_page("/index.html"), "main");
}

class LoopbackServer : public ::testing::Test {
 protected:
  void SetUp() override {
    rig = std::make_unique<vo::test::HeadlessRig>(0);
    ASSERT_TRUE(rig->shell->create_window(vo::test::main_spec()));
    ASSERT_TRUE(rig->shell->create_window(vo::test::minimap_spec()));
    ASSERT_TRUE(rig->shell->create_window(vo::test::login_spec()));
    data = std::filesystem::temp_directory_path() / ("vo_loopback_" + std::to_string(getpid()));
    std::filesystem::create_directories(data / "VaelmorCorvanOverlay");
    std::ofstream(data / "VaelmorCorvanOverlay" / "a.json") << "{\"a\":1}";
    std::ofstream(data / "secret.txt") << "secret";
    rig->shell->set_local_data_dir(data.string());
    rig->start();
    std::string line = rig->wait_for("\"serving\"");
    ASSERT_FALSE(line.empty());
    std::string url = vo::json::parse(line).value()["serving"];
    auto colon = url.find(':', 7);
    port = std::stoi(url.substr(colon + 1));
    token = *vo::shell::query_param(url, "token");
    ASSERT_EQ(token.size(), 64u);
  }
  void TearDown() override {
    rig->finish();
    std::filesystem::remove_all(data);
  }

  std::pair<int, std::string> get(const std::string& target) {
    asio::io_context ioc;
    beast::tcp_stream s(ioc);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    http::request<http::empty_body> req(http::verb::get, target, 11);
    req.set(http::field::host, "127.0.0.1");
    http::write(s, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    http::read(s, buf, res);
    return {static_cast<int>(res.result_int()), res.body()};
  }

  // A WebSocket session, or the handshake's error.
  struct Ws {
    asio::io_context ioc;
    websocket::stream<tcp::socket> ws{ioc};
    beast::error_code ec;
    int status = 0;
    std::string read() {
      beast::flat_buffer b;
      ws.read(b);
      return beast::buffers_to_string(b.data());
    }
  };
  std::unique_ptr<Ws> open(const std::string& target) {
    auto w = std::make_unique<Ws>();
    w->ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    websocket::response_type res;
    w->ws.handshake(res, "127.0.0.1", target, w->ec);
    w->status = static_cast<int>(res.result_int());
    return w;
  }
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
    EXPECT_EQ(!w->ec, c.accepted) << c.target << ": " << w->ec.message();
    if (!c.accepted) {
      EXPECT_EQ(w->status, 403) << c.target;
    }
  }
}

TEST_F(LoopbackServer, CarriesInvokeListenAndEmit) {
  rig->shell->on_invoke([](vo::shell::Invoke inv) { inv.respond(false, "Command " + inv.command + " not found"); });
  auto main = open("/__vo/ws?token=" + token + "&window=main");
  auto mini = open("/__vo/ws?token=" + token + "&window=minimap");
  ASSERT_FALSE(main->ec);
  ASSERT_FALSE(mini->ec);

  main->ws.write(asio::buffer(std::string(R"({"id":1,"cmd":"plugin:event|listen","args":{"event":"position://update","handler":9}})")));
  EXPECT_EQ(Value::parse(main->read())["ok"], true);
  ASSERT_TRUE(rig->shell->emit("position://update", R"({"px":1.5})"));
  Value ev = Value::parse(main->read());
  EXPECT_EQ(ev["event"], "position://update");
  EXPECT_EQ(ev["handlers"], Value::array({9}));

  mini->ws.write(asio::buffer(std::string(R"({"id":2,"cmd":"plugin:window|set_size","args":{}})")));
  Value refused = Value::parse(mini->read());
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error"], "plugin:window|set_size not allowed on window \"minimap\"");

  mini->ws.write(asio::buffer(std::string(R"({"id":3,"cmd":"get_settingz","args":{}})")));
  EXPECT_EQ(Value::parse(mini->read())["error"], "Command get_settingz not found");

  mini->ws.write(asio::buffer(std::string("{broken")));
  Value bad = Value::parse(mini->read());
  EXPECT_TRUE(bad["id"].is_null());
  EXPECT_EQ(bad["ok"], false);

  // A page event from the minimap reaches the listener of the main page.
  mini->ws.write(asio::buffer(std::string(R"({"id":4,"cmd":"plugin:event|emit","args":{"event":"position://update","payload":2}})")));
  EXPECT_EQ(Value::parse(mini->read())["ok"], true);
  EXPECT_EQ(Value::parse(main->read())["payload"], 2);
}

TEST_F(LoopbackServer, BridgeScriptAndFilesNeedTheToken) {
  EXPECT_EQ(get("/__vo/bridge.js?window=main").first, 403);
  auto [status, body] = get("/__vo/bridge.js?token=" + token + "&window=main");
  EXPECT_EQ(status, 200);
  EXPECT_NE(body.find("__VO_BRIDGE__"), std::string::npos);
  EXPECT_NE(body.find(token), std::string::npos);
  EXPECT_EQ(get("/__vo/bridge.js?token=" + token + "&window=vornpilot-login").first, 403);

  std::string inside = enc(data / "VaelmorCorvanOverlay" / "a.json");
  EXPECT_EQ(get("/__vo/asset/" + inside + "?token=" + token), std::make_pair(200, std::string("{\"a\":1}")));
  EXPECT_EQ(get("/__vo/asset/" + inside).first, 403);
  EXPECT_EQ(get("/__vo/asset/" + enc(data / "secret.txt") + "?token=" + token).first, 403);
  EXPECT_EQ(get("/__vo/asset/" + enc(data / "VaelmorCorvanOverlay") + "%2F..%2Fsecret.txt?token=" + token).first, 403);
  EXPECT_EQ(get("/__vo/asset/" + enc(data / "VaelmorCorvanOverlay" / "none.json") + "?token=" + token).first, 404);
}

}  // namespace
