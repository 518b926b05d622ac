#pragma once
// Processes from /proc: each process is known by the base names of its program file
// (/proc/PID/exe) and of its first argument (/proc/PID/cmdline), cut at "/" and "\", so a
// Windows program under a compatibility layer is found by its Windows file name.
#include <filesystem>

#include "src/platform/processes.h"

namespace vo::platform {

class ProcProcessTable : public ProcessTable {
 public:
  explicit ProcProcessTable(std::filesystem::path proc_root = "/proc");
  std::optional<std::vector<ProcessInfo>> snapshot() override;
  // Reads /proc/PID alone.
  std::optional<ProcessInfo> process(ProcessId pid) override;
  ProcessId own_pid() const override;

 private:
  std::filesystem::path root_;
};

}  // namespace vo::platform
