#pragma once
// The Linux desktop:
//  - message boxes through a dialog program (zenity, else xmessage) while a display is
//    there; without one the text goes to standard error;
//  - the opener: xdg-open started directly (posix_spawn, no shell) with the address or path
//    as its one argument; an address that would read as an option ("-...") is refused; an
//    opener that ends with a non-zero code within `opener_wait` fails the call, so the
//    caller can offer the address by hand;
//  - reveal: the file manager's org.freedesktop.FileManager1.ShowItems on the session bus,
//    else the file's folder through the opener;
//  - the URL scheme: a desktop entry "{scheme}-handler.desktop" in XDG_DATA_HOME/applications
//    whose Exec line starts the program with the link, made the default handler of
//    x-scheme-handler/{scheme} in XDG_CONFIG_HOME/mimeapps.list;
//  - debugger output: standard error, only while a debugger (tracer) is attached.
#include <chrono>
#include <string>
#include <vector>

#include "src/platform/desktop.h"
#include "src/platform/env.h"

namespace vo::platform {

struct LinuxDesktopOptions {
  std::string opener = "xdg-open";
  std::vector<std::string> dialog_programs = {"zenity", "xmessage"};  // tried in this order
  bool use_file_manager_bus = true;
  std::chrono::milliseconds bus_time_limit{2000};
  // How long the opener is watched for an early failure (a browser that refuses to start
  // ends within moments); one still running after it counts as opened.
  std::chrono::milliseconds opener_wait{1500};
};

class LinuxDesktop : public Desktop {
 public:
  // `env` must outlive the desktop.
  explicit LinuxDesktop(const Environment& env, LinuxDesktopOptions options = {});
  void show_error_box(const std::string& title, const std::string& text) override;
  bool ask_yes_no(const std::string& title, const std::string& text) override;
  std::expected<void, std::string> open_url(const std::string& url) override;
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override;
  std::expected<void, std::string> reveal_file(const std::filesystem::path& path) override;
  std::expected<void, std::string> register_url_scheme(const std::string& scheme,
                                                       const std::filesystem::path& program) override;
  void debugger_output(const std::string& text) override;

 private:
  // The exit code of the first dialog program that could be started, or none.
  std::optional<int> run_dialog(bool question, const std::string& title, const std::string& text);
  std::expected<void, std::string> start_opener(const std::string& target);

  const Environment& env_;
  LinuxDesktopOptions opts_;
};

// The desktop entry's Exec value that starts `program` with one link: the path quoted and
// escaped for the Exec rules and for the entry's string rules, then " %u".
std::string desktop_exec_line(const std::filesystem::path& program);
// `list` (a mimeapps.list text, possibly empty) with `mime`'s default handler set to
// `desktop_file` in its [Default Applications] group; every other line is kept.
std::string set_default_handler(std::string_view list, std::string_view mime, std::string_view desktop_file);

}  // namespace vo::platform
