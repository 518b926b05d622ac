/*
 * Lists processes by walking the numeric folders under a root and reading up to two names for
 * each, from the exe link and the first argument. A full snapshot and a single lookup share
 * read_process, which yields nothing when neither name can be read, for instance because the
 * process has just ended.
 */
#include "src/platform/linux/proc_table.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>

namespace vo::platform {

namespace fs = std::filesystem;

ProcProcessTable::ProcProcessTable(fs::path proc_root) : root_(std::move(proc_root)) {}

ProcessId ProcProcessTable::own_pid() const { return static_cast<ProcessId>(getpid()); }

namespace {

// The names of the process whose folder is `dir`; none when it has none that can be read.
std::optional<ProcessInfo> read_process(const fs::path& dir, ProcessId pid) {
  ProcessInfo info;
  info.pid = pid;
  std::error_code lec;
  // A failure here is not final; the command line may still give a name.
  std::string exe = fs::read_symlink(dir / "exe", lec).string();
  if (!lec) {
    // A program file replaced while running reads "... (deleted)".
    constexpr std::string_view kDeleted = " (deleted)";
    if (exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
    if (auto b = exe_base_name(exe); !b.empty()) info.exe_names.emplace_back(b);
  }
  std::ifstream cmd(dir / "cmdline", std::ios::binary);
  std::string argv0;
  // Arguments in cmdline are separated by NUL bytes, so this reads just the first.
  std::getline(cmd, argv0, '\0');
  if (auto b = exe_base_name(argv0); !b.empty() && (info.exe_names.empty() || info.exe_names[0] != b))
    info.exe_names.emplace_back(b);
  if (info.exe_names.empty()) return std::nullopt;
  return info;
}

}  // namespace

std::optional<std::vector<ProcessInfo>> ProcProcessTable::snapshot() {
  std::error_code ec;
  fs::directory_iterator it(root_, ec);
  if (ec) return std::nullopt;
  std::vector<ProcessInfo> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;  // the walk ends at the first failing step
    const std::string name = it->path().filename().string();
    // Skips entries such as "self" and "meminfo"; only all-digit names are processes.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcessId pid = 0;
    // A number too large for ProcessId is skipped.
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{}) continue;
    if (auto info = read_process(it->path(), pid)) out.push_back(std::move(*info));
  }
  return out;
}

std::optional<ProcessInfo> ProcProcessTable::process(ProcessId pid) {
  if (pid <= 0) return std::nullopt;
  return read_process(root_ / std::to_string(pid), pid);
}

}  // namespace vo::platform
