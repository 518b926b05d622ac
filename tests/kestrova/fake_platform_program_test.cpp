// The fake platform started as a program of its own, as tests of the built overlay use it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "src/kestrova/account.h"
#include "src/kestrova/auth_flow.h"
#include "tests/kestrova/kestrova_support.h"

namespace vo::kestrova {
namespace {

// VO_BINARY_DIR names the folder that holds the built fake_platform. When it is unset the path is
// relative, so the test must then run from that folder.
std::filesystem::path program() {
  const char* dir = std::getenv("VO_BINARY_DIR");
  return std::filesystem::path(dir != nullptr ? dir : ".") / "fake_platform";
}

// The child with its standard input and output on pipes.
struct Child {
  // The value -1 means there is no child to wait for: nothing was forked, or wait_exit has already
  // collected it. The destructor relies on this to leave a collected pid alone.
  pid_t pid = -1;
  int in = -1;
  int out = -1;

  explicit Child(const std::vector<std::string>& args) {
    // Everything the child needs is made before the fork: it may only exec.
    std::string path = program().string();
    std::vector<std::string> copy = args;
    std::vector<char*> argv{path.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    int to_child[2], from_child[2];
    // A failed pipe leaves pid at -1, which the tests catch with ASSERT_GT before they use the
    // child.
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      ::close(to_child[1]);
      ::close(from_child[0]);
      ::execv(path.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    in = to_child[1];
    out = from_child[0];
  }
  // Closing the pipes first gives the child end of input, its cue to leave. It gets about two
  // seconds before SIGKILL, and the last waitpid collects it so that no zombie stays behind.
  ~Child() {
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    if (pid > 0 && wait_exit(2000) == std::nullopt) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // Reads byte by byte so that nothing after the newline is taken from the pipe. The timeout
  // covers the wait for each byte, not the whole line. A timeout, a read error or end of output
  // gives nullopt and drops a partial line.
  std::optional<std::string> read_line(int timeout_ms) {
    std::string line;
    char c;
    while (true) {
      pollfd p{out, POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
      if (::read(out, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return line;
      line.push_back(c);
    }
  }
  // Polls without blocking every 20 ms, so the destructor's 2000 allows 101 tries. A child ended
  // by a signal gives -1, and one still running gives nullopt.
  std::optional<int> wait_exit(int timeout_ms) {
    for (int waited = 0; waited <= timeout_ms; waited += 20) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ::usleep(20'000);
    }
    return std::nullopt;
  }
};

TEST(FakePlatformProgram, ServesTheFixtureAccountsUntilItsInputCloses) {
  test::TempDir dir;
  test::write_file(dir / "accounts.json",
                   R"([{"code":"c-1","token":"t-1","user":{"id":"u1","displayName":"One"},"onKestrovaServer":true}])");
  Child child({"--accounts", (dir / "accounts.json").string()});
  ASSERT_GT(child.pid, 0);
  auto line = child.read_line(30'000);
  ASSERT_TRUE(line.has_value());
  auto ready = json::parse(*line);
  ASSERT_TRUE(ready.has_value()) << *line;
  std::string base = (*ready)["baseUrl"].get<std::string>();
  EXPECT_TRUE(base.starts_with("https://127.0.0.1:")) << base;

  auto protection = platform::make_fake_protection();
  test::ManualClock clock;
  PlatformHttp http;
  http.base_url = base;
  http.ca_file = (*ready)["caFile"].get<std::string>();
  Session session(http, TokenStore{dir / "token.bin", protection.get()}, clock);
  kestrova_login_url(session);
  auto state = parse_auth_deep_link(session, "vaelmorcorvan-map://auth?code=c-1");
  ASSERT_TRUE(state.has_value()) << state.error();
  EXPECT_TRUE(platform_on_game_server(session));
  ASSERT_TRUE(platform_logout(session).has_value());
  EXPECT_EQ(fetch_platform_me(session, true), signed_out_state());

  ::close(child.in);
  // The destructor would otherwise close the same descriptor number a second time.
  child.in = -1;
  EXPECT_EQ(child.wait_exit(10'000), 0);
}

TEST(FakePlatformProgram, RefusesABadAccountsFile) {
  test::TempDir dir;
  test::write_file(dir / "accounts.json", R"({"code":"c"})");
  Child child({"--accounts", (dir / "accounts.json").string()});
  ASSERT_GT(child.pid, 0);
  // Code 2 is the program's own refusal. A failed exec would give 127 instead, so a missing binary
  // cannot pass for a refused file.
  EXPECT_EQ(child.wait_exit(10'000), 2);
}

}  // namespace
}  // namespace vo::kestrova
