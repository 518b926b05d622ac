/*
 * Carries out desktop requests by starting helper programs, calling the file manager over the
 * session bus and writing the user's desktop configuration. Dialogs try the configured programs in
 * turn and report an exit code, which the callers read as "shown" or as an answer. Addresses,
 * paths and the fallback for revealing a file all go through one opener routine that watches
 * briefly for failure. Registering a link scheme writes a desktop entry first and then makes it
 * the default in the user's handler list.
 */
#include "src/platform/linux/desktop_linux.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "src/base/fs.h"
#include "src/base/log.h"
#include "src/platform/linux/session_bus.h"
#include "src/platform/linux/spawn.h"

namespace vo::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTarget = "vaelmor_overlay_lib::platform";

bool has_control_chars(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// Called directly when the opener ends in time, and as the callback of reap_later when it ends
// afterwards. A zero code logs nothing.
void log_handler_exit(const std::string& what, int code) {
  // The address itself is never logged: it may carry sign-in codes.
  if (code != 0) VO_WARN(kLogTarget, "{} ended with exit code {}", what, code);
}

fs::path absolute_path(const fs::path& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  // The tidying is by text alone: "/a/b/../c" becomes "/a/c" without looking at links on disk. If
  // the current folder cannot be determined, the path comes back unchanged.
  return ec ? p : a.lexically_normal();
}

}  // namespace

LinuxDesktop::LinuxDesktop(const Environment& env, LinuxDesktopOptions options) : env_(env), opts_(std::move(options)) {}

std::optional<int> LinuxDesktop::run_dialog(bool question, const std::string& title, const std::string& text) {
  if (auto d = env_.get("DISPLAY"); !d || d->empty()) return std::nullopt;
  for (const auto& program : opts_.dialog_programs) {
    if (!proc::program_exists(program)) continue;
    std::vector<std::string> argv;
    std::optional<std::string> input;
    // Compares the file name alone, so a configured full path such as "/usr/bin/zenity" works too.
    // The name decides which argument style is used; other programs are skipped because their
    // options are not known here.
    const std::string base(fs::path(program).filename().string());
    if (base == "zenity") {
      argv = {program, question ? "--question" : "--error", "--no-markup", "--title=" + title, "--text=" + text};
    } else if (base == "xmessage") {
      // The text goes through standard input, so no part of it can read as an option.
      argv = {program, "-center", "-title", title, "-buttons", question ? "Yes:0,No:1" : "OK:0",
              "-default", question ? "No" : "OK", "-file", "-"};
      input = text;
    } else {
      continue;
    }
    auto pid = proc::spawn(argv, input);
    // A program that cannot be started gives way to the next one; once one has started, its exit
    // code is final, whatever it is.
    if (!pid) continue;
    return proc::wait_exit(*pid);
  }
  return std::nullopt;
}

void LinuxDesktop::show_error_box(const std::string& title, const std::string& text) {
  // Any exit code counts as shown. Standard error is the fallback for when no dialog could be
  // started.
  if (run_dialog(false, title, text)) return;
  std::fprintf(stderr, "%s\n\n%s\n", title.c_str(), text.c_str());
  std::fflush(stderr);
}

bool LinuxDesktop::ask_yes_no(const std::string& title, const std::string& text) {
  auto code = run_dialog(true, title, text);
  // Without a dialog the answer is no, as it is for every non-zero code, so a question nobody saw
  // is not taken as consent.
  return code && *code == 0;
}

std::expected<void, std::string> LinuxDesktop::start_opener(const std::string& target) {
  auto pid = proc::spawn({opts_.opener, target});
  if (!pid) return std::unexpected(pid.error());
  // Waits a little, so an opener that cannot start a browser (as root, say) fails the call
  // instead of only the log hearing of it.
  auto code = proc::wait_exit_for(*pid, opts_.opener_wait);
  // No code means the opener was still running when the wait ended. It is handed over for later
  // collection, so it leaves no zombie and a late failure still reaches the log.
  if (!code) {
    proc::reap_later(*pid, opts_.opener, log_handler_exit);
    return {};
  }
  if (*code == 0) return {};
  log_handler_exit(opts_.opener, *code);
  // Negative codes stand for an end without a regular exit status, so the number is left out of
  // the message.
  if (*code < 0) return std::unexpected(opts_.opener + " did not end normally");
  return std::unexpected(opts_.opener + " ended with exit code " + std::to_string(*code));
}

std::expected<void, std::string> LinuxDesktop::open_url(const std::string& url) {
  // The handler takes its one argument as an address only when it cannot read as an option.
  if (url.empty() || url.front() == '-') return std::unexpected("the address cannot be opened");
  return start_opener(url);
}

std::expected<void, std::string> LinuxDesktop::open_path(const fs::path& path) {
  if (path.empty()) return std::unexpected("no path to open");
  // An absolute path starts with "/", so a file named "-x" reaches the opener as "/folder/-x" and
  // cannot read as an option.
  return start_opener(absolute_path(path).string());
}

std::expected<void, std::string> LinuxDesktop::reveal_file(const fs::path& path) {
  if (path.empty()) return std::unexpected("no path to reveal");
  const fs::path abs = absolute_path(path);
  if (opts_.use_file_manager_bus) {
    if (auto address = bus::session_bus_address(env_)) {
      GError* err = nullptr;
      // GLib accepts only absolute paths here, which is why the path was made absolute above. A
      // failure sets err and leads to the folder fallback.
      gchar* uri = g_filename_to_uri(abs.c_str(), nullptr, &err);
      if (uri) {
        const std::string file_uri(uri);
        g_free(uri);
        const int timeout_ms = static_cast<int>(opts_.bus_time_limit.count());
        // The task holds copies of the address, the URI and the limit, so it needs nothing from
        // this call's frame. The limit applies both to the bus call and to the task as a whole.
        auto shown = bus::run_limited(
            [address = *address, file_uri, timeout_ms](GCancellable* cancel) -> std::expected<std::string, std::string> {
              auto c = bus::connect(address, cancel);
              if (!c) return std::unexpected(c.error());
              GVariantBuilder uris;
              g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
              g_variant_builder_add(&uris, "s", file_uri.c_str());
              GError* e = nullptr;
              // The call takes over the argument tuple, and building that tuple consumes the list
              // builder, so neither is released here. The reply is ours to release.
              GVariant* reply = g_dbus_connection_call_sync(
                  *c, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
                  "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, timeout_ms, cancel,
                  &e);
              g_dbus_connection_close_sync(*c, nullptr, nullptr);
              g_object_unref(*c);
              if (!reply) return std::unexpected(bus::take_error(e, "no file manager"));
              g_variant_unref(reply);
              return std::string("shown");
            },
            opts_.bus_time_limit);
        // Every failure on the bus, from a refused connection to a missing file manager, falls
        // through to opening the folder instead.
        if (shown) return {};
      } else if (err) {
        g_error_free(err);
      }
    }
  }
  fs::path folder = abs.has_parent_path() ? abs.parent_path() : abs;
  return start_opener(folder.string());
}

// Two layers of escaping, applied in this order: first the quoting rules of Exec, then the string
// rules of the entry. For /opt/a$b the first pass gives "/opt/a\$b" and the second "/opt/a\\$b"; a
// backslash in the path ends up as four.
std::string desktop_exec_line(const fs::path& program) {
  std::string quoted = "\"";
  for (char c : program.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The entry's own string rules: a backslash is written twice.
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value + " %u";
}

std::string set_default_handler(std::string_view list, std::string_view mime, std::string_view desktop_file) {
  std::vector<std::string> lines;
  {
    // Splitting drops the line ends and the join at the bottom adds one to each line, so a text
    // without a final newline gains one.
    std::string text(list);
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  const std::string entry = std::string(mime) + "=" + std::string(desktop_file) + ";";
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
  };
  bool in_group = false, done = false;
  // Index just after the last non-blank line of the group, where a missing entry is inserted. With
  // the header at 0, an entry at 1, a blank at 2 and the next group at 3, it is 2, so the new line
  // joins the group rather than following the blank.
  size_t group_end = std::string::npos;
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    std::string_view t = trim(lines[i]);
    if (t.starts_with("[")) {
      // A following header ends the search, so a same-named key in a later group is left alone.
      if (in_group) break;
      in_group = t == "[Default Applications]";
      if (in_group) group_end = i + 1;
      continue;
    }
    if (!in_group) continue;
    if (!t.empty()) group_end = i + 1;
    size_t eq = t.find('=');
    if (eq != std::string_view::npos && trim(t.substr(0, eq)) == mime) {
      // Replaces the whole line, including any other handlers listed for this type.
      lines[i] = entry;
      done = true;
    }
  }
  if (!done) {
    if (group_end == std::string::npos) {
      // Separates the new group from the text above with a blank line, unless the list is empty or
      // already ends in one.
      if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
      lines.emplace_back("[Default Applications]");
      lines.push_back(entry);
    } else {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(group_end), entry);
    }
  }
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::expected<void, std::string> LinuxDesktop::register_url_scheme(const std::string& scheme,
                                                                   const fs::path& program) {
  // The scheme becomes part of a file name and of a MIME type, so a lower-case letter must come
  // first, then letters, digits, "+", "-" or ".". "my-app" passes; "My", "1a" and "a/b" are
  // refused.
  auto scheme_char = [](char c, bool first) {
    if (c >= 'a' && c <= 'z') return true;
    return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
  };
  if (scheme.empty()) return std::unexpected("invalid URL scheme");
  for (size_t i = 0; i < scheme.size(); ++i)
    if (!scheme_char(scheme[i], i == 0)) return std::unexpected("invalid URL scheme");
  const fs::path exe = absolute_path(program);
  // Control characters would break the entry's lines; GLib's launcher looks for the
  // program under its path before the "%%" of a literal "%" is undone, so "%" cannot stand
  // in it either.
  if (has_control_chars(exe.string()) || exe.string().find('%') != std::string::npos)
    return std::unexpected("the program path cannot stand in a desktop entry");

  auto data_home = xdg_data_home(env_);
  auto config_home = xdg_config_home(env_);
  if (!data_home || !config_home) return std::unexpected("no home folder for the desktop entry");

  const std::string desktop_name = scheme + "-handler.desktop";
  std::string entry;
  entry += "[Desktop Entry]\n";
  entry += "Type=Application\n";
  entry += "Name=" + exe.filename().string() + "\n";
  entry += "Exec=" + desktop_exec_line(exe) + "\n";
  entry += "Terminal=false\n";
  entry += "NoDisplay=true\n";
  entry += "MimeType=x-scheme-handler/" + scheme + ";\n";
  // Written before the handler list, so a failure here leaves no default pointing at an entry that
  // was not stored.
  if (auto w = write_text_atomic(*data_home / "applications" / desktop_name, entry); !w) return w;

  const fs::path list_path = *config_home / "mimeapps.list";
  std::string list;
  std::error_code ec;
  if (fs::exists(list_path, ec)) {
    auto r = read_file(list_path);
    // Giving up on an unreadable list matters: going on with an empty text would replace the
    // user's other defaults.
    if (!r) return std::unexpected(r.error());
    list = std::move(*r);
  }
  return write_text_atomic(list_path, set_default_handler(list, "x-scheme-handler/" + scheme, desktop_name));
}

void LinuxDesktop::debugger_output(const std::string& text) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("TracerPid:")) continue;
    // The number starts after the ten characters of "TracerPid:", and strtol skips the tab before
    // it. Zero means that nothing is tracing this process.
    if (std::strtol(line.c_str() + 10, nullptr, 10) != 0) {
      std::fprintf(stderr, "%s\n", text.c_str());
      std::fflush(stderr);
    }
    return;
  }
}

}  // namespace vo::platform
