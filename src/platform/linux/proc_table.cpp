#include "src/platform/linux/proc_table.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>

namespace vo::platform {

namespace fs = std::filesystem;

ProcProcessTable::ProcProcessTable(fs::path proc_root) : root_(std::move(proc_root)) {}

ProcessId ProcProcessTable::own_pid() const { return static_cast<ProcessId>(getpid()); }

std::optional<std::vector<ProcessInfo>> ProcProcessTable::snapshot() {
  std::error_code ec;
  fs::directory_iterator it(root_, ec);
  if (ec) return std::nullopt;
  std::vector<ProcessInfo> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;  // the walk ends at the first failing step
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcessInfo info;
    if (std::from_chars(name.data(), name.data() + name.size(), info.pid).ec != std::errc{}) continue;

    std::error_code lec;
    std::string exe = fs::read_symlink(it->path() / "exe", lec).string();
    if (!lec) {
      // A program file replaced while running reads "... (deleted)".
      constexpr std::string_view kDeleted = " (deleted)";
      if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
      if (auto b = exe_base_name(exe); !b.empty()) info.exe_names.emplace_back(b);
    }
    std::ifstream cmd(it->path() / "cmdline", std::ios::binary);
    std::string argv0;
    std::getline(cmd, argv0, '\0');
    if (auto b = exe_base_name(argv0); !b.empty() && (info.exe_names.empty() || info.exe_names[0] != b))
      info.exe_names.emplace_back(b);
    if (!info.exe_names.empty()) out.push_back(std::move(info));
  }
  return out;
}

}  // namespace vo::platform
