/*
 * Plays recorded positions into the position pipeline, one line at a time. start_replay moves its
 * arguments onto a new thread, where run_replay reads and checks the whole file first, then parses
 * and applies each sample in turn. Waiting and applying go through the clock and function passed
 * in, so the loop itself depends on neither real time nor the pipeline.
 */
#include "src/replay/replay.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/coords.h"
#include "core/text.h"
#include "src/base/fs.h"
#include "src/base/log.h"
#include "src/base/thread.h"

namespace vo::replay {

namespace {

constexpr const char* kTarget = "vaelmor_overlay_lib::replay";



}  // namespace

// The views point into `text`, so the caller must keep that buffer alive and unchanged while it
// uses them.
std::vector<std::string_view> replay_lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  // With "a\n" the second pass starts at pos 2, equal to the size: it yields an empty piece, which
  // is dropped, and the missing line feed ends the loop.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = core::trim_white_space(line);
    if (!line.empty() && line.front() != '#') out.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return out;
}

std::expected<std::string, std::string> read_replay_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return std::unexpected(std::string(std::strerror(EISDIR)));
  auto text = read_file(path);
  if (!text) return std::unexpected(text.error());
  if (!core::valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

void run_replay(const std::filesystem::path& path, Clock& clock, const ApplyFn& apply) {
  auto text = read_replay_file(path);
  if (!text) {
    VO_ERROR(kTarget, "replay: cannot read {}: {}", path.string(), text.error());
    return;
  }
  clock.sleep_for(kReplayStartDelay);
  for (std::string_view line : replay_lines(*text)) {
    if (auto pos = core::parse_coordinates(line, core::NumberStyle::Auto)) {
      VO_INFO(kTarget, "replay sample: {} {} {}", pos->x, pos->y, pos->z);
      if (apply) apply(pos->x, pos->y, pos->z);
    }
    clock.sleep_for(kReplayLinePause);
  }
  VO_INFO(kTarget, "replay finished");
}

void replay_thread(position::PositionContext ctx, std::filesystem::path path) {
  // Capturing ctx by reference holds because run_replay returns only after its last call of the
  // lambda.
  run_replay(path, ctx.state.clock, [&ctx](double x, double y, double z) { position::apply_position(ctx, x, y, z); });
}

bool start_replay(position::PositionContext ctx, std::filesystem::path path) {
  return spawn("replay", [ctx = std::move(ctx), path = std::move(path)]() mutable {
    replay_thread(std::move(ctx), std::move(path));
  });
}

}  // namespace vo::replay
