// The fake map sites as a program of their own, for tests that drive the built overlay
// against them:
//
//   fake_map_sites --root DIR [--fixture CACHE_DIR] [--tls] [--slow MS] [--down]
//
// Serves the three sites from DIR (see fake_map_sites.h) on 127.0.0.1; with --fixture it
// first fills DIR with healthy sites (point files from CACHE_DIR; files already in DIR are
// kept). Prints one line
//   {"quarlen":"http://127.0.0.1:P1","myvornmap":"...","vornmaps":"...","env":{...}}
// and runs until its standard input closes or it gets SIGTERM or SIGINT. Lines on standard
// input switch it: "down", "up", "slow MS".
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "src/base/json.h"
#include "tests/support/fake_map_sites.h"

int main(int argc, char** argv) {
  using vo::test::HttpServer;
  HttpServer::Mode mode = HttpServer::Mode::Plain;
  std::string root;
  std::string fixture;
  long slow_ms = 0;
  bool down = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--root" && i + 1 < argc) {
      root = argv[++i];
    } else if (arg == "--fixture" && i + 1 < argc) {
      fixture = argv[++i];
    } else if (arg == "--tls") {
      mode = HttpServer::Mode::Tls;
    } else if (arg == "--down") {
      down = true;
    } else if (arg == "--slow" && i + 1 < argc) {
      slow_ms = std::stol(argv[++i]);
    } else {
      root.clear();
      break;
    }
  }
  if (root.empty()) {
    std::cerr << "usage: fake_map_sites --root DIR [--fixture CACHE_DIR] [--tls] [--slow MS] [--down]\n";
    return 2;
  }

  // Blocked before any thread starts, so that only sigwait below receives them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  if (!fixture.empty()) vo::test::write_map_sites_fixture(root, fixture);
  vo::test::FakeMapSites sites(root, mode);
  sites.set_slow(std::chrono::milliseconds(slow_ms));
  sites.set_down(down);
  vo::json::Ordered ready = vo::json::Ordered::object();
  ready["quarlen"] = sites.quarlen_url();
  ready["myvornmap"] = sites.myvornmap_url();
  ready["vornmaps"] = sites.vornmaps_url();
  vo::json::Ordered env = vo::json::Ordered::object();
  for (const auto& [k, v] : sites.env()) env[k] = v;
  ready["env"] = env;
  std::cout << vo::json::write(ready) << std::endl;

  std::thread([&sites] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line == "down") sites.set_down(true);
      else if (line == "up") sites.set_down(false);
      else if (line.starts_with("slow ")) sites.set_slow(std::chrono::milliseconds(std::atol(line.c_str() + 5)));
    }
    ::kill(::getpid(), SIGTERM);
  }).detach();
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
