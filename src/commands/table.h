#pragma once
// The command table: the entries of every module merged into one table sorted by name, built
// once at start. Names are looked up by binary search: exact, case-sensitive, whole name,
// nothing allocated.
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/commands/entry.h"

namespace vo::commands {

class CommandTable {
 public:
  // Merges the spans; a name exported twice is refused ("duplicate command {name}").
  static std::expected<CommandTable, std::string> build(std::span<const std::span<const CommandEntry>> parts);

  const CommandEntry* find(std::string_view name) const;
  // The entries in name order.
  std::span<const CommandEntry> entries() const { return entries_; }

 private:
  std::vector<CommandEntry> entries_;
};

}  // namespace vo::commands
