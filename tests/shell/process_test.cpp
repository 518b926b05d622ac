/*
 * Tests how a launch chooses its backend and how a later launch finds the running instance.
 * claim() has three outcomes: true for the first instance, false when a running one took the
 * arguments, and an error. The listener is tested directly within this process; the shells are
 * tested against a real second process, whose exit code tells the outcome. Both sides meet at a
 * socket in the runtime folder, which the fixture redirects through the environment.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include <future>

#include "src/shell/config_link.h"
#include "src/shell/deep_link.h"
#include "src/shell/gtk/gtk_shell.h"
#include "src/shell/shell_factory.h"
#include "src/shell/single_instance.h"
#include "tests/shell/shell_support.h"

// Handed to posix_spawn(), so that a later launch sees the variables the tests set with setenv().
extern char** environ;

namespace {

TEST(ShellFactory, ChoosesTheBackend) {
  struct Case {
    std::vector<std::string> args;
    bool display;
    std::string backend;  // empty: an error
    std::optional<int> port;
  };
  // Without --shell the display decides. --serve means headless even where there is a display, and
  // contradicts an explicit gtk. Port 0 is valid, while 70000 lies above the highest port, 65535.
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
  // A value given as a separate argument goes with its flag, and the other arguments keep their
  // order.
  EXPECT_EQ(vo::shell::without_shell_args({"prog", "--shell", "headless", "--replay", "f", "--serve=1"}),
            (std::vector<std::string>{"prog", "--replay", "f"}));
}

TEST(DeepLinks, UrlsOfTheSchemeAmongArguments) {
  std::vector<std::string> args = {"--flag", "vaelmorcorvan-map://auth?code=1", "VaelmorCorvan-Map:x",
                                   "vaelmorcorvan-mapx://no", "https://x", "vaelmorcorvan-map"};
  EXPECT_EQ(vo::shell::deep_link_urls(args, "vaelmorcorvan-map"),
            (std::vector<std::string>{"vaelmorcorvan-map://auth?code=1", "VaelmorCorvan-Map:x"}));
  // With no scheme set, no argument is a link.
  EXPECT_TRUE(vo::shell::deep_link_urls(args, "").empty());
}

TEST(SingleInstance, LaunchMessagesRoundTripAndRejectJunk) {
  vo::shell::Launch l{{"a b", "vaelmorcorvan-map://x?token=1"}, "/tmp"};
  auto back = vo::shell::decode_launch(vo::shell::encode_launch(l));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->args, l.args);
  EXPECT_EQ(back->cwd, "/tmp");
  // Well-formed JSON is not enough: the arguments have to be strings.
  EXPECT_FALSE(vo::shell::decode_launch("{\"args\":[1],\"cwd\":\"/\"}"));
  EXPECT_FALSE(vo::shell::decode_launch("nonsense"));
}

TEST(SingleInstance, SecondLaunchHandsItsArgumentsToTheFirst) {
  auto dir = std::filesystem::temp_directory_path() / ("vo_si_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto sock = dir / "id.sock";
  // Declared before the listener whose callback fills it, so it is destroyed after it.
  std::promise<vo::shell::Launch> got;
  vo::shell::InstanceListener first;
  auto a = first.claim(sock, {{"first"}, "/"}, [&](vo::shell::Launch l) { got.set_value(std::move(l)); });
  ASSERT_TRUE(a.has_value()) << a.error();
  EXPECT_TRUE(*a);

  vo::shell::InstanceListener second;
  auto b = second.claim(sock, {{"vaelmorcorvan-map://auth?code=abc"}, "/home"}, [](vo::shell::Launch) {});
  ASSERT_TRUE(b.has_value()) << b.error();
  // False is a success here: the first instance took the arguments and this launch can end.
  EXPECT_FALSE(*b);
  auto fut = got.get_future();
  ASSERT_EQ(fut.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto l = fut.get();
  EXPECT_EQ(l.args, std::vector<std::string>{"vaelmorcorvan-map://auth?code=abc"});
  EXPECT_EQ(l.cwd, "/home");

  // A socket file left behind by a run that ended is taken over.
  first.stop();
  {
    // bind() creates the file and close() does not remove it, which leaves a socket file that
    // nobody listens on.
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
  // An error, neither true nor false: with a folder at the path, this launch can be neither first
  // nor handed over.
  EXPECT_FALSE(fourth.claim(sock, {{}, "/"}, [](vo::shell::Launch) {}).has_value());
  std::filesystem::remove_all(dir);
}

// The shells' own claim, with the runtime folder pointed at a private temporary folder
// for the test (a later launch started by the test inherits it).
class ShellInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stays empty when the variable was not set, so that TearDown() unsets it again instead of
    // leaving it as an empty text.
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
    dir_ = std::filesystem::temp_directory_path() / ("vo_shell_si_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // Access for the owner alone, as the XDG convention asks of a runtime folder.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_) ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(dir_);
  }
  // This name hides the system call inside the fixture's tests, which therefore write ::socket()
  // for that one.
  std::filesystem::path socket() const { return dir_ / (vo::shell::cfg::identity().identifier + ".sock"); }

  // A later launch in a process of its own: 0 when it became the first instance, 3 when a
  // running instance took its arguments, 2 on a failed claim, -1 when it did not end in time.
  static int later_launch(const std::vector<std::string>& args) {
    std::vector<std::string> text = {VO_INSTANCE_CLAIMER};
    text.insert(text.end(), args.begin(), args.end());
    // The pointers lead into the strings of text, so they are taken once it is complete; adding to
    // it later could move the strings.
    std::vector<char*> argv;
    for (auto& a : text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn() returns the error number itself, so anything but 0 is a failure.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      int status = 0;
      // WNOHANG keeps the wait from blocking, so that a child that hangs can be killed after 30 s.
      // A child ended by a signal also gives -1.
      if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      if (std::chrono::steady_clock::now() > until) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

 private:
  std::optional<std::string> saved_;
  std::filesystem::path dir_;
};

TEST_F(ShellInstance, HeadlessHandsLaterLaunchesToTheRunningShellUntilItReleases) {
  vo::test::HeadlessRig rig;
  const std::string own_link = "vaelmorcorvan-map://open?view=map";
  // Claimed before any handler is set, so the link in these arguments has to be kept until
  // on_deep_link() has one.
  auto first = rig.shell->claim_single_instance({"--flag", own_link});
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_TRUE(*first);
  EXPECT_TRUE(std::filesystem::exists(socket()));

  std::promise<std::vector<std::string>> own_links, later_links;
  std::promise<std::pair<std::vector<std::string>, std::string>> later;
  // The first call brings the launch's own link and the second the later launch's. A promise takes
  // one value, so a third call would throw.
  int link_calls = 0;
  rig.shell->on_deep_link([&](const std::vector<std::string>& urls) {
    (++link_calls == 1 ? own_links : later_links).set_value(urls);
  });
  rig.shell->on_second_instance([&](const std::vector<std::string>& args, const std::string& cwd) {
    later.set_value({args, cwd});
  });
  rig.start();
  // The first launch's own link reaches the handler once it is there.
  auto own = own_links.get_future();
  ASSERT_EQ(own.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(own.get(), std::vector<std::string>{own_link});

  const std::string code_link = "vaelmorcorvan-map://auth?code=abc";
  EXPECT_EQ(later_launch({code_link, "x"}), 3);
  auto got = later.get_future();
  ASSERT_EQ(got.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto [args, cwd] = got.get();
  EXPECT_EQ(args, (std::vector<std::string>{code_link, "x"}));
  // The folder depends on where the tests run, so it is enough that one was sent.
  EXPECT_FALSE(cwd.empty());
  auto links = later_links.get_future();
  ASSERT_EQ(links.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(links.get(), std::vector<std::string>{code_link});

  // Released: the socket is gone and the next launch is the first instance itself.
  rig.shell->release_single_instance();
  EXPECT_FALSE(std::filesystem::exists(socket()));
  EXPECT_EQ(later_launch({code_link}), 0);
  rig.shell->release_single_instance();  // a second release changes nothing
  EXPECT_EQ(rig.finish(), 0);
  // A sign-in link carries a code that must not appear in any line the shell wrote. Checked after
  // finish(), when the output is complete.
  for (const auto& l : rig.snapshot()) EXPECT_EQ(l.find("code=abc"), std::string::npos) << l;
}

TEST_F(ShellInstance, HeadlessRunStopsTakingLaunchesWhenItsLoopEnds) {
  vo::test::HeadlessRig rig;
  // The comparison with true holds only for a successful claim by the first instance; an error is
  // unequal too.
  ASSERT_EQ(rig.shell->claim_single_instance({}), true);
  rig.start();
  EXPECT_EQ(rig.finish(), 0);
  // Nothing released the socket explicitly: the end of the loop has to do it, or this launch would
  // not become the first.
  EXPECT_EQ(later_launch({}), 0);
}

TEST_F(ShellInstance, GtkReleasesTheSocketToTheNextLaunch) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no display";
  auto made = vo::shell::make_gtk_shell();
  if (!made) GTEST_SKIP() << made.error();
  auto& shell = **made;
  auto first = shell.claim_single_instance({});
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_TRUE(*first);
  // The GTK loop is not running yet, so the hand-over must be answered without it.
  EXPECT_EQ(later_launch({"vaelmorcorvan-map://open"}), 3);
  shell.release_single_instance();
  EXPECT_FALSE(std::filesystem::exists(socket()));
  EXPECT_EQ(later_launch({}), 0);
  // The handed-over launch waits on the loop: let it run before the shell goes.
  shell.run_on_main([&] { shell.exit(0); });
  EXPECT_EQ(shell.run(), 0);
}

// A same-user client that holds a connection by sending a byte now and then must not keep
// a later launch from being handed over (it once made the later launch start a second
// instance).
TEST_F(ShellInstance, ALaterLaunchIsHandedOverWhileAClientDrips) {
  vo::test::HeadlessRig rig;
  ASSERT_EQ(rig.shell->claim_single_instance({}), true);
  std::promise<std::vector<std::string>> later;
  rig.shell->on_second_instance([&](const std::vector<std::string>& args, const std::string&) { later.set_value(args); });
  rig.start();

  int drip = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket().c_str());
  ASSERT_EQ(::connect(drip, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::atomic<bool> dripping{true};
  std::thread dripper([&] {
    // Lacks the closing brace, so the message never becomes complete. Its 26 bytes at 1.5 s each
    // would take 39 s, longer than the waits below.
    const std::string slow = "{\"args\":[\"drip\"],\"cwd\":\"/\"";
    for (size_t i = 0; dripping && i < slow.size(); ++i) {
      if (::send(drip, &slow[i], 1, MSG_NOSIGNAL) != 1) break;
      // The 1.5 s pause is cut into steps of 100 ms, so that the thread notices soon when dripping
      // turns false.
      for (int k = 0; dripping && k < 15; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // Gives the first byte time to arrive, so that the server is already busy with this client when
  // the launch comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(later_launch({"during-the-drip"}), 3);
  // The drip needs far longer than 3 s, so a server that waited for one client to finish before
  // turning to the next would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  auto got = later.get_future();
  ASSERT_EQ(got.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(got.get(), std::vector<std::string>{"during-the-drip"});
  // The dripping client itself is cut off after its time-out.
  pollfd p{drip, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 4000), 1) << "the dripping client was never cut off";
  // Cleared before join(), which could otherwise wait for the rest of the slow text.
  dripping = false;
  dripper.join();
  ::close(drip);
  EXPECT_EQ(rig.finish(), 0);
}

TEST_F(ShellInstance, AnArgumentThatIsNotUtf8IsHandedOverAsReplacementCharacters) {
  vo::test::HeadlessRig rig;
  ASSERT_EQ(rig.shell->claim_single_instance({}), true);
  std::promise<std::vector<std::string>> later;
  rig.shell->on_second_instance([&](const std::vector<std::string>& args, const std::string&) { later.set_value(args); });
  rig.start();
  // Neither byte is valid UTF-8 where it stands: \xe9 would need continuation bytes after it, and
  // \xff never occurs in UTF-8.
  EXPECT_EQ(later_launch({"caf\xe9.txt", "vaelmorcorvan-map://open?x=\xff"}), 3);
  auto got = later.get_future();
  ASSERT_EQ(got.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Each bad byte becomes U+FFFD, written EF BF BD in UTF-8, and the text around it is kept.
  EXPECT_EQ(got.get(), (std::vector<std::string>{"caf\xEF\xBF\xBD.txt", "vaelmorcorvan-map://open?x=\xEF\xBF\xBD"}));
  EXPECT_EQ(rig.finish(), 0);
}

// The data lock: a launch that cannot hand over (nobody answers on the socket) while another
// instance holds the data folder's lock ends instead of running beside it.
TEST_F(ShellInstance, NoSecondInstanceRunsOnTheSameData) {
  // Nothing here creates the data folder, so hold_data_lock() succeeds only if it copes with a
  // missing parent folder.
  auto lock = std::filesystem::path(std::getenv("XDG_RUNTIME_DIR")) / "data" / "instance.lock";
  ::setenv("VO_INSTANCE_LOCK", lock.c_str(), 1);
  // Holds the lock and claims no socket, so the later launch finds the socket free and fails on
  // the data alone.
  vo::shell::InstanceListener holder;
  ASSERT_TRUE(holder.hold_data_lock(lock));
  // A socket file that nobody serves: the later launch becomes first on the socket, but
  // the data is taken.
  EXPECT_EQ(later_launch({"second"}), 4);
  holder.stop();  // released with the instance
  // The variable is still set, so this launch has to get both the socket and the lock to end with
  // 0.
  EXPECT_EQ(later_launch({"third"}), 0);
  // A hung first instance: it listens but never answers.
  int hung = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket().c_str());
  // bind() fails if a file is already at the path, whatever left it there.
  std::filesystem::remove(socket());
  ASSERT_EQ(::bind(hung, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Without an accept() the kernel still completes connections into the queue of 8, so the launch
  // connects and then gets no answer.
  ASSERT_EQ(::listen(hung, 8), 0);
  vo::shell::InstanceListener hung_instance;
  ASSERT_TRUE(hung_instance.hold_data_lock(lock));
  // The claim itself fails here, which alone would give 2. The launched program tries the lock
  // before it reports the claim, so a held lock gives 4.
  EXPECT_EQ(later_launch({"fourth"}), 4);
  ::close(hung);
  hung_instance.stop();
  ::unsetenv("VO_INSTANCE_LOCK");
}

}  // namespace
