// One headless input line, the whole road to its answer: the headless shell reads the line,
// the bridge hands an invoke to the command dispatcher, the command runs against an
// application state on the fake platform (data folders in a temporary folder, no saver
// thread, every outside service unavailable), and the answer and events come back out.
//
// Each input is split into lines; each line is handled on the shell's own event loop and
// waited for, with the commands it started. The world lives across inputs (as the program
// does across lines); what would grow without bound is reset between them.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "src/app/app_state.h"
#include "src/app/settings.h"
#include "src/base/channel.h"
#include "src/base/json.h"
#include "src/commands/dispatcher.h"
#include "src/net/hosts.h"
#include "src/platform/fake/fake_env.h"
#include "src/program/modules.h"
#include "src/shell/headless/headless_shell.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxLinesPerInput = 8;
constexpr size_t kMaxWaypoints = 64;
constexpr size_t kMaxSettingsText = 64 * 1024;

vo::shell::WindowSpec window(const char* label, const char* url) {
  vo::shell::WindowSpec s;
  s.label = label;
  s.url = url;
  s.title = label;
  return s;
}
const vo::shell::WindowSpec kMain = window("main", "index.html");
const vo::shell::WindowSpec kMinimap = window("minimap", "minimap.html");

struct World {
  fs::path dir;
  vo::platform::FakeEnvironment env;
  vo::Channel<std::string> input;  // never written: the lines come in through run_on_main
  std::unique_ptr<vo::shell::HeadlessShell> shell;
  std::unique_ptr<vo::app::AppState> state;
  std::unique_ptr<vo::app::WebviewHealth> webviews;
  std::unique_ptr<vo::app::Application> app;
  std::unique_ptr<vo::commands::Dispatcher> dispatcher;
  std::thread loop;

  World() {
    char pattern[] = "/tmp/vo_fuzz_headless_XXXXXX";
    dir = ::mkdtemp(pattern);
    env.set("APPDATA", (dir / "roaming").string()).set("LOCALAPPDATA", (dir / "local").string());
    env.home = dir;
    env.cwd = dir;
    env.system_temp = dir / "temp";
    // No outside service is reachable: a request fails at once on a closed loopback port.
    for (auto service : {vo::net::Service::Kestrova, vo::net::Service::Vornpilot, vo::net::Service::Quarlen,
                         vo::net::Service::Vornmaps, vo::net::Service::Myvornmap, vo::net::Service::Translate,
                         vo::net::Service::Crash, vo::net::Service::Update})
      ::setenv(std::string(vo::net::service_env_var(service)).c_str(), "http://127.0.0.1:9", 1);

    vo::shell::HeadlessOptions o;
    o.read_line = [this] { return input.receive(); };
    o.write_line = [](const std::string&) {};
    o.drain_timeout = std::chrono::milliseconds(1000);
    shell = std::make_unique<vo::shell::HeadlessShell>(std::move(o));

    vo::app::AppStateConfig config;
    config.env = &env;
    config.start_saver_thread = false;
    state = vo::app::build_app_state(std::move(config));
    webviews = std::make_unique<vo::app::WebviewHealth>(state->clock);
    app = std::make_unique<vo::app::Application>(*shell, *state, *webviews);
    // The program's own modules, none of them given a service: every outside subsystem's
    // command answers "unavailable", as in a start without them.
    std::vector<vo::commands::Module> modules = vo::program::program_modules(vo::program::core_module());
    dispatcher = std::make_unique<vo::commands::Dispatcher>(*app, *vo::program::command_table(modules),
                                                            vo::program::command_clients(modules));
    dispatcher->install();
    (void)shell->create_tray({"main", "Vaelmor Corvan Overlay", "", {{"show", "Mostrar ventana"}, {"quit", "Salir"}}});
    loop = std::thread([this] { shell->run(); });
  }

  // Windows a line closed come back, and what the lines piled up goes: a reload drops the
  // pages' event listeners, which every later emit would otherwise visit.
  void restore() {
    for (const auto* w : {&kMain, &kMinimap}) {
      if (!shell->has_window(w->label)) (void)shell->create_window(*w);
      else (void)shell->reload(w->label);
    }
    while (state->settings_tx->try_receive()) {
    }
    state->settings.with([](vo::json::Value& doc) {
      if (vo::json::write(doc).size() > kMaxSettingsText) doc = vo::app::default_settings();
    });
    state->waypoints.with([](auto& list) {
      if (list.size() > kMaxWaypoints) list.clear();
    });
  }

  void handle(std::string line) {
    auto done = std::make_shared<std::promise<void>>();
    auto handled = done->get_future();
    shell->run_on_main([this, done, line = std::move(line)] {
      shell->handle_line(line);
      done->set_value();
    });
    handled.wait();
    (void)dispatcher->wait_idle(std::chrono::seconds(10));
  }
};

World& world() {
  // Lives until the process ends, with its threads; its folder goes at the exit.
  static World* w = [] {
    auto* made = new World();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(world().dir, ec);
    });
    return made;
  }();
  return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = world();
  w.restore();
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (size_t n = 0; n < kMaxLinesPerInput && !rest.empty(); ++n) {
    size_t end = rest.find('\n');
    w.handle(std::string(rest.substr(0, end)));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return 0;
}
