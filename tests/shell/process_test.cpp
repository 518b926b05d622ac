#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <future>

#include "src/shell/deep_link.h"
#include "src/shell/shell_factory.h"
#include "src/shell/single_instance.h"

namespace {

TEST(ShellFactory, ChoosesTheBackend) {
  struct Case {
    std::vector<std::string> args;
    bool display;
    std::string backend;  // empty: an error
    std::optional<int> port;
  };
  const std::vector<Case> cases = {
      {{"prog"}, true, "gtk", std::nullopt},
      {{"prog"}, false, "headless", std::nullopt},
      {{"prog", "--shell", "headless"}, true, "headless", std::nullopt},
      {{"prog", "--shell=headless"}, true, "headless", std::nullopt},
      {{"prog", "--shell", "gtk"}, false, "gtk", std::nullopt},
      {{"prog", "--serve", "8123"}, true, "headless", 8123},
      {{"prog", "--shell", "headless", "--serve=0"}, true, "headless", 0},
      {{"prog", "--serve", "http"}, true, "", std::nullopt},
      {{"prog", "--serve", "70000"}, true, "", std::nullopt},
      {{"prog", "--serve"}, true, "", std::nullopt},
      {{"prog", "--shell", "qt"}, true, "", std::nullopt},
      {{"prog", "--shell", "gtk", "--serve", "1"}, true, "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = vo::shell::parse_shell_args(c.args, c.display);
    std::string joined;
    for (auto& a : c.args) joined += a + " ";
    if (c.backend.empty()) {
      EXPECT_FALSE(got.has_value()) << joined;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << joined << got.error();
    EXPECT_EQ(got->backend, c.backend) << joined;
    EXPECT_EQ(got->serve_port, c.port) << joined;
  }
  EXPECT_EQ(vo::shell::without_shell_args({"prog", "--shell", "headless", "--replay", "f", "--serve=1"}),
            (std::vector<std::string>{"prog", "--replay", "f"}));
}

TEST(DeepLinks, UrlsOfTheSchemeAmongArguments) {
  std::vector<std::string> args = {"--flag", "vaelmorcorvan-map://auth?code=1", "VaelmorCorvan-Map:x",
                                   "vaelmorcorvan-mapx://no", "https://x", "vaelmorcorvan-map"};
  EXPECT_EQ(vo::shell::deep_link_urls(args, "vaelmorcorvan-map"),
            (std::vector<std::string>{"vaelmorcorvan-map://auth?code=1", "VaelmorCorvan-Map:x"}));
  EXPECT_TRUE(vo::shell::deep_link_urls(args, "").empty());
}

TEST(DeepLinks, DesktopEntryQuotesTheProgramAndTakesOneUrl) {
  std::string text = vo::shell::desktop_entry_text("Vaelmor Corvan Overlay", "/opt/my dir/100%/vo\"x", "vaelmorcorvan-map");
  EXPECT_NE(text.find("Exec=\"/opt/my dir/100%%/vo\\\\\"x\" %u\n"), std::string::npos) << text;
  EXPECT_NE(text.find("MimeType=x-scheme-handler/vaelmorcorvan-map;\n"), std::string::npos);
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\n"));
}

TEST(SingleInstance, LaunchMessagesRoundTripAndRejectJunk) {
  vo::shell::Launch l{{"a b", "vaelmorcorvan-map://x?token=1"}, "/tmp"};
  auto back = vo::shell::decode_launch(vo::shell::encode_launch(l));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->args, l.args);
  EXPECT_EQ(back->cwd, "/tmp");
  EXPECT_FALSE(vo::shell::decode_launch("{\"args\":[1],\"cwd\":\"/\"}"));
  EXPECT_FALSE(vo::shell::decode_launch("nonsense"));
}

TEST(SingleInstance, SecondLaunchHandsItsArgumentsToTheFirst) {
  auto dir = std::filesystem::temp_directory_path() / ("vo_si_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto sock = dir / "id.sock";
  std::promise<vo::shell::Launch> got;
  vo::shell::InstanceListener first;
  auto a = first.claim(sock, {{"first"}, "/"}, [&](vo::shell::Launch l) { got.set_value(std::move(l)); });
  ASSERT_TRUE(a.has_value()) << a.error();
  EXPECT_TRUE(*a);

  vo::shell::InstanceListener second;
  auto b = second.claim(sock, {{"vaelmorcorvan-map://auth?code=abc"}, "/home"}, [](vo::shell::Launch) {});
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_FALSE(*b);
  auto fut = got.get_future();
  ASSERT_EQ(fut.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto l = fut.get();
  EXPECT_EQ(l.args, std::vector<std::string>{"vaelmorcorvan-map://auth?code=abc"});
  EXPECT_EQ(l.cwd, "/home");

  // A socket file left behind by a run that ended is taken over.
  first.stop();
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, sock.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::exists(sock));
  }
  vo::shell::InstanceListener third;
  auto c = third.claim(sock, {{}, "/"}, [](vo::shell::Launch) {});
  ASSERT_TRUE(c.has_value()) << c.error();
  EXPECT_TRUE(*c);
  third.stop();

  // Something else in the socket's place is not removed.
  std::filesystem::create_directories(sock);
  vo::shell::InstanceListener fourth;
  EXPECT_FALSE(fourth.claim(sock, {{}, "/"}, [](vo::shell::Launch) {}).has_value());
  std::filesystem::remove_all(dir);
}

}  // namespace
