/*
 * Finds the main window of an executable by joining a process listing with a window listing. One
 * route collects matching process ids first and then lists windows; the other lists windows first
 * and reads just the processes behind plausible ones. Both end in pick_main_window, so the same
 * area and tie rules decide.
 */
#include "src/platform/processes.h"

namespace vo::platform {

std::string_view exe_base_name(std::string_view path) {
  // With no separator the whole path is the name; "C:\Games\a.exe" gives "a.exe", and a path
  // ending in a separator gives an empty name. The result is a view into the caller's text.
  size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool exe_names_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::unordered_set<ProcessId> find_pids_by_exe(ProcessTable& table, std::string_view exe_name) {
  std::unordered_set<ProcessId> pids;
  auto snap = table.snapshot();
  // An unreadable table looks the same to the caller as one without a match.
  if (!snap) return pids;
  for (const auto& p : *snap)
    for (const auto& n : p.exe_names)
      if (exe_names_equal(n, exe_name)) {
        pids.insert(p.pid);
        break;
      }
  return pids;
}

std::optional<ProcessInfo> ProcessTable::process(ProcessId pid) {
  auto snap = snapshot();
  if (!snap) return std::nullopt;
  // The snapshot is local and about to be dropped, so the entry can be moved out.
  for (auto& p : *snap)
    if (p.pid == pid) return std::move(p);
  return std::nullopt;
}

namespace {
// Shared by both routes, so the owner route never skips a process whose window the picker would
// accept. The sides are widened to 64 bits before multiplying, since 65536 x 65536 would overflow
// 32 bits.
bool could_be_main(const TopLevelWindow& w) {
  return w.pid && w.visible && !w.owned && w.rect &&
         static_cast<int64_t>(w.rect->width) * static_cast<int64_t>(w.rect->height) > 0;
}
}  // namespace

std::optional<WindowId> pick_main_window(const std::unordered_set<ProcessId>& pids,
                                         const std::vector<TopLevelWindow>& windows) {
  std::optional<WindowId> best;
  int64_t best_area = 0;
  for (const auto& w : windows) {
    if (!could_be_main(w) || !pids.contains(*w.pid)) continue;
    const int64_t area = static_cast<int64_t>(w.rect->width) * static_cast<int64_t>(w.rect->height);
    if (area <= 0) continue;
    // The tie rule makes the result independent of listing order: of ids 5 and 9, both 800 x 600,
    // 9 wins whichever comes first.
    if (!best || area > best_area ||
        (area == best_area && static_cast<int64_t>(w.id) > static_cast<int64_t>(*best))) {
      best = w.id;
      best_area = area;
    }
  }
  return best;
}

std::optional<WindowId> find_exe_window(ProcessTable& table, WindowSystem& windows, std::string_view exe_name) {
  auto pids = find_pids_by_exe(table, exe_name);
  if (pids.empty()) return std::nullopt;
  return pick_main_window(pids, windows.top_level_windows());
}

}  // namespace vo::platform

namespace vo::platform {

std::optional<WindowId> find_exe_window_by_owner(ProcessTable& table, WindowSystem& windows,
                                                 std::string_view exe_name) {
  const std::vector<TopLevelWindow> all = windows.top_level_windows();
  std::unordered_map<ProcessId, bool> is_exe;  // each owner is read once
  std::unordered_set<ProcessId> pids;
  for (const auto& w : all) {
    if (!could_be_main(w)) continue;
    // The entry starts as false, so a process that could not be read is remembered as no match and
    // not asked for again by its next window.
    auto [it, fresh] = is_exe.try_emplace(*w.pid, false);
    if (fresh) {
      if (auto info = table.process(*w.pid))
        for (const auto& n : info->exe_names) it->second = it->second || exe_names_equal(n, exe_name);
    }
    if (it->second) pids.insert(*w.pid);
  }
  if (pids.empty()) return std::nullopt;
  // The same listing is used again, so the choice is made from the windows whose owners were just
  // checked.
  return pick_main_window(pids, all);
}

}  // namespace vo::platform
