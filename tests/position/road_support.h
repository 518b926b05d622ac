#pragma once
// What the position and replay tests share: the application world (a hand-driven clock that
// records its sleeps, the recording shell, a state in a temporary folder), the trail files
// it writes, and a log recorder.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "src/base/log.h"
#include "tests/support/app_world.h"
#include "tests/support/log_recorder.h"

namespace vo::test {

// An application state whose data folders live in a temporary folder, with the trail helpers.
struct RoadWorld : AppWorld {
  RoadWorld() = default;
  // `settings_json` is stored as settings.json before the state is built.
  explicit RoadWorld(std::string settings_json) : AppWorld({.settings_json = std::move(settings_json)}) {}

  std::filesystem::path trails() const { return roaming() / "trails"; }

  // The trail files written so far.
  std::vector<std::filesystem::path> trail_files() const {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(trails(), ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
      out.push_back(it->path());
    return out;
  }
  // The lines of the one trail file (empty when none).
  std::vector<std::string> trail_lines() const {
    auto files = trail_files();
    if (files.empty()) return {};
    return split_lines(read_file(files.front()));
  }
};

}  // namespace vo::test
