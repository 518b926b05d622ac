#include "src/shell/deep_link.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

#include "src/base/fs.h"
#include "src/base/log.h"

extern char** environ;

namespace vo::shell {

std::vector<std::string> deep_link_urls(const std::vector<std::string>& args, std::string_view scheme) {
  std::vector<std::string> out;
  if (scheme.empty()) return out;
  for (const auto& a : args) {
    if (a.size() <= scheme.size() || a[scheme.size()] != ':') continue;
    bool same = true;
    for (size_t i = 0; i < scheme.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(a[i])) == std::tolower(static_cast<unsigned char>(scheme[i]));
    if (same) out.push_back(a);
  }
  return out;
}

namespace {
// Desktop entry Exec quoting: the argument in double quotes, with ", `, $ and \ escaped,
// and "%" doubled so that it is not read as a field code.
std::string exec_quote(const std::string& arg) {
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += "\\\\";
    if (c == '%') out.push_back('%');
    out.push_back(c);
  }
  return out + "\"";
}
}  // namespace

std::string desktop_entry_text(std::string_view name, const std::filesystem::path& program, std::string_view scheme) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name={}\n"
      "Exec={} %u\n"
      "Terminal=false\n"
      "NoDisplay=true\n"
      "MimeType=x-scheme-handler/{};\n",
      name, exec_quote(program.string()), scheme);
}

Result spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::unexpected("nothing to start");
  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, cargv[0], nullptr, nullptr, cargv.data(), environ);
  if (rc != 0) return std::unexpected(fmt::format("cannot start {}: {}", argv[0], std::strerror(rc)));
  // Reap it in the background so no zombie is left; the caller does not wait.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

Result register_scheme_handler(const std::filesystem::path& data_home, std::string_view file_name,
                               std::string_view name, const std::filesystem::path& program, std::string_view scheme) {
  if (data_home.empty()) return std::unexpected("no data folder for the desktop entry");
  auto path = data_home / "applications" / std::string(file_name);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("cannot create {}: {}", path.parent_path().string(), ec.message()));
  if (auto w = write_text_atomic(path, desktop_entry_text(name, program, scheme)); !w) return w;
  return spawn_detached({"xdg-mime", "default", std::string(file_name), "x-scheme-handler/" + std::string(scheme)});
}

}  // namespace vo::shell
