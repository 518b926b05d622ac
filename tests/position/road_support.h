#pragma once
// What the position and replay tests share: a hand-driven clock that records its sleeps,
// a log recorder, and an application state in a temporary folder with the recording shell.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/app/app_state.h"
#include "src/base/clock.h"
#include "src/base/log.h"
#include "src/platform/fake/fake_env.h"
#include "tests/support/fake_shell.h"
#include "tests/support/log_recorder.h"
#include "tests/support/manual_clock.h"
#include "tests/support/temp_dir.h"

namespace vo::test {

// An application state whose data folders live in a temporary folder.
struct RoadWorld {
  TempDir dir;
  platform::FakeEnvironment env;
  ManualClock clock;
  FakeShell shell;
  std::unique_ptr<app::AppState> state;

  // `settings_json` (when given) is stored as settings.json before the state is built.
  explicit RoadWorld(std::optional<std::string> settings_json = std::nullopt) {
    if (settings_json) write_file(roaming() / "settings.json", *settings_json);
    app::AppStateConfig config;
    env.set("APPDATA", (dir.path() / "roaming").string()).set("LOCALAPPDATA", (dir.path() / "local").string());
    env.home = dir.path();
    env.cwd = dir.path();
    config.env = &env;
    config.clock = &clock;
    config.start_saver_thread = false;
    state = app::build_app_state(std::move(config));
  }

  std::filesystem::path roaming() const { return dir.path() / "roaming" / "VaelmorCorvanOverlay"; }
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
    std::vector<std::string> lines;
    if (files.empty()) return lines;
    std::string text = read_file(files.front());
    size_t pos = 0;
    while (pos < text.size()) {
      size_t nl = text.find('\n', pos);
      if (nl == std::string::npos) nl = text.size();
      lines.push_back(text.substr(pos, nl - pos));
      pos = nl + 1;
    }
    return lines;
  }
  std::vector<FakeShell::Emitted> events(const std::string& name) {
    std::vector<FakeShell::Emitted> out;
    for (auto& e : shell.emitted())
      if (e.event == name) out.push_back(e);
    return out;
  }
};

}  // namespace vo::test
