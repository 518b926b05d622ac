#pragma once
// Replay: feeds a recorded text file of positions through the position pipeline at a steady
// pace, for testing without the game. Each position is applied like a clipboard position,
// but without the platform access rule.
//
// The file is UTF-8, split at line feeds (a carriage return before one is dropped), each line
// trimmed of white space; empty lines and lines starting with "#" are comments. Every other
// line is one sample in any form the coordinate parser reads in the automatic style.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/clock.h"
#include "src/position/pipeline.h"

namespace vo::replay {

inline constexpr std::chrono::milliseconds kReplayStartDelay{1500};
inline constexpr std::chrono::milliseconds kReplayLinePause{1200};

// The trimmed lines of a replay text that are not comments, in order.
std::vector<std::string_view> replay_lines(std::string_view text);

// The whole file as text, or the system's error text (a text that is not valid UTF-8 fails).
std::expected<std::string, std::string> read_replay_file(const std::filesystem::path& path);

using ApplyFn = std::function<void(double x_cm, double y_cm, double z_cm)>;

// The replay run over an injected clock and apply function: reads the file (a failure logs
// "replay: cannot read {}: {}" and ends), waits 1.5 s, then for every sample line applies the
// position it parses to ("replay sample: {} {} {}") and waits 1.2 s whether it parsed or not,
// and logs "replay finished".
void run_replay(const std::filesystem::path& path, Clock& clock, const ApplyFn& apply);

// The thread body: run_replay over apply_position on the state's clock.
void replay_thread(position::PositionContext ctx, std::filesystem::path path);

// Starts replay on a thread of its own; it ends after the file. False when the thread could
// not be created (start-up treats that as fatal).
[[nodiscard]] bool start_replay(position::PositionContext ctx, std::filesystem::path path);

}  // namespace vo::replay
