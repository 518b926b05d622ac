#pragma once
// The boot log "startup.log" and the process entry's own pieces: the replay source rule,
// the fatal-error box and the fault hook.
//
// The boot log needs nothing of the rest of the program: no settings, no data folders, no
// logging facility. It is written from the first line of main on, to up to four candidate
// files, and is only ever appended to. Failures are silent: a candidate that cannot be
// written is skipped for that line and tried again on the next one.
//
// The candidate list and the header flag are process-wide by nature. `BootLog` holds them
// in an object so tests can build fresh ones with a made-up environment and clock; the free
// functions below use the one object of the process.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/clock.h"
#include "src/platform/env.h"

namespace vo::app {

inline constexpr const char* kProductFolder = "VaelmorCorvanOverlay";
inline constexpr const char* kFatalTitle = "Vaelmor Corvan Overlay - Error";

struct BootCandidate {
  std::filesystem::path path;
  // True for the file in the temporary folder, which other users can reach: its folder is
  // made private (0700, owned by us) and the file is opened without following a link.
  bool shared_parent = false;
};

// What the boot log reads of the world. Every member may be left empty: then the real
// process environment (variables, program path, working folder) and clock are used, and
// the message box text goes to standard error.
struct BootLogEnv {
  const platform::Environment* env = nullptr;
  Clock* clock = nullptr;
  std::function<void(const std::string& text)> debug_output;
  std::function<void(const std::string& title, const std::string& text)> message_box;
};

// The candidate files in order: beside the program, in the product folder of the temporary
// folder, in the product folder of the local application-data folder, and "startup.log" in
// the working folder. Creates the two product folders (failures ignored).
std::vector<BootCandidate> compute_boot_candidates(const platform::Environment& env);

// A file as the system knows it: two paths to the same file have the same device and inode.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Appends `text` to one candidate; every failure is ignored. Returns whether it was written.
// With `written`, a file already among them is left alone (it got the text through another
// candidate) and a file written to joins them.
bool append_boot_text(const BootCandidate& candidate, std::string_view text,
                      std::vector<FileIdentity>* written = nullptr);

class BootLog {
 public:
  explicit BootLog(BootLogEnv env = {});
  BootLog(const BootLog&) = delete;
  BootLog& operator=(const BootLog&) = delete;

  // Header (once), the "init: exe=... cwd=..." line, one "init: log target -> ..." per file.
  void init();
  // One "[stamp] message" line to every candidate, after the header when it is not yet
  // written; also "VaelmorCorvanOverlay: message" to the debugger output.
  void line(std::string_view message);
  // A copy of the candidate paths, computed on first use.
  std::vector<std::filesystem::path> paths();
  // Logs the message and shows the modal error box with the candidate paths; returns when
  // the box is closed.
  void show_fatal_error(std::string_view message);
  // The fault handler: "panic: {}" to the log, then the box with "La app falló al iniciar:\n{}".
  void panic(std::string_view description);

  // Seams that the program fills once its platform layer exists.
  void set_message_box(std::function<void(const std::string& title, const std::string& text)> box);
  void set_debug_output(std::function<void(const std::string& text)> out);

 private:
  std::vector<BootCandidate> candidates();
  // `text` once to every file among the candidates (two candidates may be one file, as the
  // program's folder and the working folder are when the program is started from its folder).
  void write_to_candidates(std::string_view text);
  void write_header_once();
  std::string stamp();

  BootLogEnv env_;
  std::mutex candidates_mu_;
  std::optional<std::vector<BootCandidate>> candidates_;
  std::mutex header_mu_;
  bool header_written_ = false;
  std::mutex seams_mu_;
};

// The boot log of this process.
BootLog& process_boot_log();

void init_startup_log();
void log_line(std::string_view message);
std::vector<std::filesystem::path> startup_log_paths();
void show_fatal_error(std::string_view message);
void panic_hook(const std::string& description);

// Routes faults of every thread to `panic_hook`: worker threads through the thread helper's
// fault hook (the thread ends, the process goes on), and an uncaught exception on the main
// thread through the terminate handler, which then ends the process with exit code 101.
void install_panic_hook();

// The replay source: the environment value of VAELMOR_REPLAY (unchanged, also when empty),
// overridden by the word after each exact "--replay" in `args` (the arguments after the
// program path). The word after "--replay" is consumed whatever it is; a "--replay" that is
// the last argument leaves no replay source at all.
std::optional<std::string> replay_source(const std::vector<std::string>& args,
                                         const std::optional<std::string>& env_value);

// The box text: "Vaelmor Corvan Overlay\n\n{message}\n\nLogs:\n{paths, one per line}".
std::string fatal_box_text(std::string_view message, const std::vector<std::filesystem::path>& paths);

}  // namespace vo::app
