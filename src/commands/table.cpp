#include "src/commands/table.h"

#include <algorithm>

#include <fmt/format.h>

namespace vo::commands {

std::expected<CommandTable, std::string> CommandTable::build(std::span<const std::span<const CommandEntry>> parts) {
  CommandTable t;
  for (std::span<const CommandEntry> part : parts) t.entries_.insert(t.entries_.end(), part.begin(), part.end());
  std::sort(t.entries_.begin(), t.entries_.end(),
            [](const CommandEntry& a, const CommandEntry& b) { return a.name < b.name; });
  auto dup = std::adjacent_find(t.entries_.begin(), t.entries_.end(),
                                [](const CommandEntry& a, const CommandEntry& b) { return a.name == b.name; });
  if (dup != t.entries_.end()) return std::unexpected(fmt::format("duplicate command {}", dup->name));
  return t;
}

const CommandEntry* CommandTable::find(std::string_view name) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](const CommandEntry& e, std::string_view n) { return e.name < n; });
  if (it == entries_.end() || it->name != name) return nullptr;
  return &*it;
}

}  // namespace vo::commands
