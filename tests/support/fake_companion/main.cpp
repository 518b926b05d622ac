// The fake companion service as a program of its own, for tests that drive the built
// overlay against it:
//
//   fake_companion [--plain] [--token TOKEN [--sid STEAM_ID]]
//
// Serves on 127.0.0.1 (an ephemeral port; TLS unless --plain) and prints one line
//   {"baseUrl":"https://127.0.0.1:PORT","caFile":"/tmp/...pem"}
// Then it reads lines on standard input, each a JSON object that changes its answers:
//   {"me": {...}}  {"map": {...}}  {"refusing": true}
// and runs until its standard input closes or it gets SIGTERM or SIGINT.
#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <thread>

#include "src/base/json.h"
#include "tests/support/fake_companion.h"
#include "tests/support/fake_companion_site.h"

int main(int argc, char** argv) {
  using vo::test::HttpServer;
  HttpServer::Mode mode = HttpServer::Mode::Tls;
  vo::test::FakeCompanionToken token{"tok-1", "7656"};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--plain") {
      mode = HttpServer::Mode::Plain;
    } else if (arg == "--token" && i + 1 < argc) {
      token.token = argv[++i];
    } else if (arg == "--sid" && i + 1 < argc) {
      token.steam_id = argv[++i];
    } else {
      std::cerr << "usage: fake_companion [--plain] [--token TOKEN [--sid STEAM_ID]]\n";
      return 2;
    }
  }

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  vo::test::FakeCompanion companion({token}, mode);
  // The skin viewer's assets of the platform fake's creature.
  vo::test::serve_skin_assets(companion, "Carno", "Carnotaurus.glb", "T_Carno_Adult_Male_Pattern_1.png",
                              "T_Carno_Default_New_N.webp", "T_Carno_Default_New_RAC.webp");
  vo::json::Ordered ready = vo::json::Ordered::object();
  ready["baseUrl"] = companion.base_url();
  if (mode == HttpServer::Mode::Tls) ready["caFile"] = vo::test::FakeCompanion::ca_file().string();
  std::cout << vo::json::write(ready) << std::endl;

  vo::test::FakeCompanion* c = &companion;
  std::thread([c] {
    std::string line;
    while (std::getline(std::cin, line)) {
      auto in = vo::json::parse(line);
      if (!in || !in->is_object()) {
        std::cerr << "fake_companion: ignored a line that is no JSON object\n";
        continue;
      }
      if (auto it = in->find("me"); it != in->end()) c->set_me(vo::json::write(*it));
      if (auto it = in->find("map"); it != in->end()) c->set_map(vo::json::write(*it));
      if (auto it = in->find("refusing"); it != in->end() && it->is_boolean()) c->set_refusing(it->get<bool>());
      std::cout << R"({"applied":true})" << std::endl;
    }
    ::kill(::getpid(), SIGTERM);
  }).detach();
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
