#include "src/program/startup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>

#include "src/app/boot_log.h"
#include "src/app/data_dirs.h"
#include "src/app/settings.h"
#include "src/app/tray.h"
#include "src/base/log.h"
#include "src/base/thread.h"
#include "src/commands/dispatcher.h"
#include "src/commands/update_client.h"
#include "src/config/app_config.h"
#include "src/dino/updates.h"
#include "src/platform/session.h"
#include "src/position/payloads.h"
#include "src/position/pipeline.h"
#include "src/program/modules.h"
#include "src/replay/replay.h"
#include "src/shell/config_link.h"
#include "src/shell/shell_factory.h"
#include "src/telemetry/crash_records.h"
#include "src/updater/updater.h"

namespace vo::app {
namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "vaelmor_overlay_lib";
constexpr size_t kConfigStack = 8u << 20;

// Starts a detached thread; one that cannot be created is a fatal fault of the caller.
void start_or_fault(const StartupSeams& seams, std::string name, std::function<void()> body) {
  auto start = seams.start_thread ? seams.start_thread : [](std::string n, std::function<void()> b) {
    return spawn(std::move(n), std::move(b));
  };
  if (!start(name, std::move(body))) throw std::runtime_error(fmt::format("unable to create the {} thread", name));
}

void boot(const StartupSeams& seams, std::string_view line) {
  if (seams.boot_line) seams.boot_line(line);
  else log_line(line);
}

position::PositionContext position_context(Application& app, const StartupSeams& seams) {
  return position::PositionContext{app.state, app.shell, program::presence_sender(seams.modules)};
}

}  // namespace

StartupSeams default_startup_seams() {
  StartupSeams s;
  s.clipboard = position::system_clipboard();
  return s;
}

std::expected<void, std::string> setup(Application& app, const StartupSeams& seams,
                                       const std::optional<std::string>& replay_path) {
  AppState& state = app.state;
  shell::Shell& shell = app.shell;

  boot(seams, "setup: begin");
  if (auto dirs = ensure_app_dirs(state.env); !dirs) return std::unexpected(dirs.error());
  boot(seams, "setup: dirs ok");

  if (auto r = shell.register_deep_link_scheme(); !r) VO_WARN(kTarget, "deep-link register failed: {}", r.error());
  DeepLinkSeams links = program::deep_link_handlers(seams.modules);
  shell.on_deep_link([&app, links](const std::vector<std::string>& urls) { handle_deep_link_urls(app, links, urls); });

  std::vector<commands::ModuleThread> early_threads;
  for (const commands::Module& m : seams.modules) {
    if (!m.early_step) continue;
    for (commands::ModuleThread& t : m.early_step(app)) early_threads.push_back(std::move(t));
  }

  // Imagery of the outside map sites is not offered at start: the basemap goes back to quarlen.
  core::MapSource source = current_basemap_source(state);
  if (source != core::MapSource::Quarlen) {
    VO_INFO(kTarget, "basemap locked to quarlen (was {})", core::map_source_id(source));
    state.settings.with([](json::Value& doc) { doc = merge_json(doc, json::Value{{"map", {{"basemap", "quarlen"}}}}); });
    request_settings_save(state);
  }

  for (const commands::ModuleThread& t : early_threads) {
    start_or_fault(seams, t.name, [&app, body = t.body] { body(app); });
  }

  if (shell.has_window("main")) {
    if (auto handle = app.webviews.native_handle(shell, "main")) app.webviews.registry.register_window("main", *handle);
    // The microphone rule of the main page (own pages only) is the shell's, installed with the webview.
    boot(seams, "setup: showing main window");
    (void)shell.show("main");
    (void)shell.focus("main");
  }

  boot(seams, "setup: creating minimap");
  for (const commands::Module& m : seams.modules) {
    if (!m.window_step) continue;
    if (auto r = m.window_step(app); !r) return std::unexpected(r.error());
  }
  boot(seams, "setup: creating tray");
  if (auto r = build_tray(app); !r) return std::unexpected(r.error());

  position::PositionContext ctx = position_context(app, seams);
  start_or_fault(seams, "clipboard",
                 [ctx, open = seams.clipboard, access = program::access_rule(seams.modules)] {
                   position::clipboard_poll_thread(ctx, open, access);
                 });
  start_or_fault(seams, "webview-watchdog", [&app] { webview_watchdog_thread(app.webviews, app.shell); });
  for (const commands::Module& m : seams.modules) {
    for (const commands::ModuleThread& t : m.threads) {
      start_or_fault(seams, t.name, [&app, body = t.body] { body(app); });
    }
  }

  for (const commands::Module& m : seams.modules) {
    if (m.start) m.start(app);
  }
  telemetry::init_telemetry();
  if (replay_path) {
    start_or_fault(seams, "replay", [ctx, path = fs::path(*replay_path)] { replay::replay_thread(ctx, path); });
  }

  boot(seams, "setup: complete");
  return {};
}

namespace {

// Everything the run keeps for the rest of the process. Never destroyed: detached threads
// use it until the process ends.
struct Running {
  std::unique_ptr<shell::Shell> shell;
  std::unique_ptr<AppState> state;
  std::unique_ptr<WebviewHealth> webviews;
  std::unique_ptr<Application> app;
  std::shared_ptr<telemetry::CrashRecorder> crash_recorder;
  std::unique_ptr<commands::Dispatcher> dispatcher;
  // The one character-panel store of the run.
  dino::DinoUpdates dino;
  updater::PosixLauncher launcher;
  std::atomic<Application*> ready{nullptr};
};
Running* g_running = nullptr;

// SIGINT, SIGTERM and SIGHUP end the program the way the tray's quit does (a pending
// settings save is written first). The handler only writes a byte to a pipe; a thread of
// its own turns it into the quit. (A handler, unlike a blocked signal mask, is not inherited
// by the programs the opener starts.)
int g_quit_pipe[2] = {-1, -1};

void on_quit_signal(int) {
  char byte = 1;
  if (g_quit_pipe[1] >= 0) (void)!::write(g_quit_pipe[1], &byte, 1);
}

void start_quit_signal_waiter(Running& r) {
  if (::pipe2(g_quit_pipe, O_CLOEXEC) != 0) {
    VO_WARN(kTarget, "quit signals are not handled: {}", std::strerror(errno));
    return;
  }
  Running* rp = &r;
  bool ok = spawn("quit-signals", [rp] {
    for (;;) {
      char byte;
      ssize_t n = ::read(g_quit_pipe[0], &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      Application* app = rp->ready.load();
      app->shell.run_on_main([app] { quit_application(*app, 0); });
    }
  });
  if (!ok) throw std::runtime_error("unable to create the quit-signal thread");
  struct sigaction sa{};
  sa.sa_handler = on_quit_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

// The updater of the running program: the check over the built-in settings, and the install
// that saves the settings, lets the single-instance claim go and quits the way the tray does.
class ProgramUpdates final : public commands::UpdateClient {
 public:
  explicit ProgramUpdates(Running& r) : r_(r) {}
  std::string status() override {
    return updater::encode_update_status_response(
        updater::overlay_update_status(updater::default_updater_settings(), updater::current_program_path()));
  }
  commands::Done install() override {
    Running* rp = &r_;
    updater::InstallSeams seams;
    seams.launcher = &rp->launcher;
    seams.flush_settings = [rp] { rp->state->flush_saves(); };
    seams.release_single_instance = [rp] { rp->shell->release_single_instance(); };
    seams.exit_process = [rp](int code) {
      if (Application* app = rp->ready.load()) quit_application(*app, code);
    };
    return updater::overlay_install_update(updater::default_updater_settings(), updater::current_program_path(), seams);
  }

 private:
  Running& r_;
};

// The clients of the application's own commands.
commands::Clients core_clients(Running& r) {
  commands::Clients s;
  s.provide(r.crash_recorder);
  s.provide(std::static_pointer_cast<commands::UpdateClient>(std::make_shared<ProgramUpdates>(r)));
  return s;
}

int fail_start(std::string_view error) {
  log_line(fmt::format("run error: {}", error));
  show_fatal_error(fmt::format("No se pudo iniciar la app:\n{}", error));
  // A start-up that did not happen is not a success.
  return 1;
}

}  // namespace

int run(const std::optional<std::string>& replay_path, const std::vector<std::string>& args) {
  log_line("run: building the window shell application");

  auto* r = new Running;
  g_running = r;

  r->shell = shell::make_shell(args);
  if (!r->shell) return fail_start("the window shell cannot be made (see the error above)");
  shell::Shell& shell = *r->shell;
  process_boot_log().set_message_box(
      [&shell](const std::string& title, const std::string& text) { shell.message_box(title, text); });

  // Single instance comes first: a second launch hands its arguments over and ends here.
  auto claimed = shell.claim_single_instance(shell::without_shell_args(args));
  if (!claimed) {
    VO_WARN(kTarget, "single instance unavailable: {}", claimed.error());
  } else if (!*claimed) {
    log_line("run: handed over to the running instance");
    return 0;
  }
  // Never a second instance on the same data, also when the hand-over failed.
  if (auto locked = shell.lock_instance_data(roaming_data_dir(platform::system_environment()) / "instance.lock"); !locked)
    return fail_start(locked.error());

  const platform::PlatformSession& platform = platform::session_platform();
  const platform::Environment& env = *platform.env;
  log::init_file(logs_dir(env).string());
  // The asset scope names the product folder below "$LOCALDATA", the local base itself.
  shell.set_local_data_dir(local_base(env).string());

  r->state = build_app_state();
  r->webviews = std::make_unique<WebviewHealth>(r->state->clock);
  // The one character-panel store: both clients build into it, the minimap reads its layout
  // values and the state snapshot sends its last panel again.
  dino::DinoUpdates& dino_store = r->dino;
  r->app = std::make_unique<Application>(shell, *r->state, *r->webviews);
  Application& app = *r->app;
  r->ready = &app;
  // Every subsystem in its running form: one client of each for the process.
  commands::RunningParts parts{platform, app, dino_store, {}};
  std::vector<commands::Module> modules = program::running_modules(program::core_module(), parts);
  app.snapshot = program::snapshot_sources(shell, *r->state, dino_store, modules);

  shell.on_second_instance(
      [&app](const std::vector<std::string>& a, const std::string& cwd) { on_second_instance(app, a, cwd); });
  shell.on_window_event([&app, observers = program::window_event_observers(modules)](const shell::WindowEvent& e) {
    if (observers) observers(e);
    return on_window_event(app, e);
  });
  start_quit_signal_waiter(*r);

  r->crash_recorder = std::make_shared<telemetry::CrashRecorder>(local_data_dir(env), r->state->clock,
                                                                   telemetry::scrub_names_from_environment());
  modules.front().clients = core_clients(*r);
  auto table = program::command_table(modules);
  if (!table) return fail_start(table.error());
  r->dispatcher = std::make_unique<commands::Dispatcher>(app, std::move(*table),
                                                         program::command_clients(modules));
  r->dispatcher->install();

  // The configuration of the run is built on a thread with a large stack, as its
  // generated tables need.
  std::atomic<bool> config_started{false};
  bool config_ok = run_on_thread_and_join(
      "configuration", [&config_started] {
        config_started = true;
        (void)config::app_config();
      },
      kConfigStack);
  if (!config_ok) {
    if (!config_started) report_fault("unable to create thread with 8MiB stack");
    std::fprintf(stderr, "the generated context failed during its creation\n");
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(101);
  }

  for (const auto& spec : shell::cfg::configured_windows()) {
    if (auto made = shell.create_window(spec); !made) return fail_start(made.error());
  }

  StartupSeams seams = default_startup_seams();
  seams.modules = std::move(modules);
  if (auto done = setup(app, seams, replay_path); !done) return fail_start(done.error());

  int code = shell.run();
  // However the loop ended, a settings or waypoint save still pending reaches the disk.
  app.quitting = true;
  r->state->flush_saves(app.flush_timeout);
  return code;
}

}  // namespace vo::app
