#pragma once
// Start-up and shutdown: `run` assembles the window shell's application (single instance,
// logging, window events, application state, command handler), builds the configuration on
// a thread with an 8 MiB stack, creates the configured windows, runs `setup` and then the
// event loop on the main thread. `setup` brings up every part of the program in a fixed
// order and starts the background threads.
//
// Every subsystem takes part as a module: its early step, its window step, its threads, its
// start-up step, its deep-link handlers and the rules it answers for the position road.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/app/application.h"
#include "src/app/deep_links.h"
#include "src/app/webview_health.h"
#include "src/commands/module.h"
#include "src/position/clipboard_source.h"
#include "src/position/seams.h"

namespace vo::app {

struct StartupSeams {
  // --- the modules: their early steps, window steps, threads, start-up steps, deep-link handlers and rules ---
  std::vector<commands::Module> modules;
  // --- the clipboard the position road reads ---
  position::ClipboardOpener clipboard;

  // --- how setup reaches the process (tests replace these) ---
  std::function<void(std::string_view line)> boot_line;                         // the boot log
  std::function<bool(std::string name, std::function<void()> body)> start_thread;  // detached
};

// No module, the system clipboard, the process boot log and the thread helper.
StartupSeams default_startup_seams();

// The start-up steps after the shell made the configured windows. An error aborts start-up.
// A thread that cannot be created is a fatal fault (reported through the fault hook).
std::expected<void, std::string> setup(Application& app, const StartupSeams& seams,
                                       const std::optional<std::string>& replay_path);

// The whole run; `args` are the program's arguments without the program path (the shell's
// own options among them). Returns the process's exit code: the shell's at a normal end,
// 0 for a second launch handed to the running instance, 1 when start-up failed (after the
// box "No se pudo iniciar la app:\n{}").
int run(const std::optional<std::string>& replay_path, const std::vector<std::string>& args);

}  // namespace vo::app
