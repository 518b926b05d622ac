// The fake Kestrova platform as a program of its own, for tests that drive the built
// overlay against it:
//
//   fake_platform [--plain] [--accounts FILE]
//
// Serves on 127.0.0.1 (an ephemeral port; TLS unless --plain) with the default fixture
// accounts or those of FILE (see parse_fixture_accounts), prints one line
//   {"baseUrl":"https://127.0.0.1:PORT","caFile":"/tmp/...pem"}
// and runs until its standard input closes or it gets SIGTERM or SIGINT.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "src/base/json.h"
#include "tests/support/fake_platform.h"

int main(int argc, char** argv) {
  using vo::test::HttpServer;
  HttpServer::Mode mode = HttpServer::Mode::Tls;
  std::vector<vo::test::FakeAccount> accounts = vo::test::default_fixture_accounts();
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--plain") {
      mode = HttpServer::Mode::Plain;
    } else if (arg == "--accounts" && i + 1 < argc) {
      std::ifstream in(argv[++i], std::ios::binary);
      if (!in) {
        std::cerr << "fake_platform: cannot read " << argv[i] << "\n";
        return 2;
      }
      std::stringstream text;
      text << in.rdbuf();
      auto parsed = vo::test::parse_fixture_accounts(text.str());
      if (!parsed) {
        std::cerr << "fake_platform: " << parsed.error() << "\n";
        return 2;
      }
      accounts = std::move(*parsed);
    } else {
      std::cerr << "usage: fake_platform [--plain] [--accounts FILE]\n";
      return 2;
    }
  }

  // Blocked before any thread starts, so that only sigwait below receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  vo::test::FakePlatform platform(std::move(accounts), mode);
  vo::json::Ordered ready = vo::json::Ordered::object();
  ready["baseUrl"] = platform.base_url();
  if (mode == HttpServer::Mode::Tls) ready["caFile"] = vo::test::FakePlatform::ca_file().string();
  std::cout << vo::json::write(ready) << std::endl;

  std::thread([] {
    char buf[256];
    while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
    }
    ::kill(::getpid(), SIGTERM);
  }).detach();
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
