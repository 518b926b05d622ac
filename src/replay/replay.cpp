#include "src/replay/replay.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/coords.h"
#include "src/base/fs.h"
#include "src/base/log.h"
#include "src/base/thread.h"

namespace vo::replay {

namespace {

constexpr const char* kTarget = "vaelmor_overlay_lib::replay";

// Whole-file check without a length limit (the ICU helpers index with 32 bits).
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n;
    char32_t cp;
    char32_t min;
    if ((c >> 5) == 0x6) { n = 2; cp = c & 0x1F; min = 0x80; }
    else if ((c >> 4) == 0xE) { n = 3; cp = c & 0x0F; min = 0x800; }
    else if ((c >> 3) == 0x1E) { n = 4; cp = c & 0x07; min = 0x10000; }
    else return false;
    if (n > s.size() - i) return false;
    for (size_t k = 1; k < n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

// Strips Unicode white space from both ends; a broken sequence counts as a character.
std::string_view trim(std::string_view s) {
  if (s.size() > static_cast<size_t>(INT32_MAX)) return s;  // far beyond any sample; the parser refuses it
  auto bytes = reinterpret_cast<const uint8_t*>(s.data());
  int32_t length = static_cast<int32_t>(s.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(bytes, begin, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return s.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

}  // namespace

std::vector<std::string_view> replay_lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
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
  if (!valid_utf8(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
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
  run_replay(path, ctx.state.clock, [&ctx](double x, double y, double z) { position::apply_position(ctx, x, y, z); });
}

bool start_replay(position::PositionContext ctx, std::filesystem::path path) {
  return spawn("replay", [ctx = std::move(ctx), path = std::move(path)]() mutable {
    replay_thread(std::move(ctx), std::move(path));
  });
}

}  // namespace vo::replay
