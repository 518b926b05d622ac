/*
 * Builds, appends and reads back the JSON lines of a movement trail. The point and break writers
 * build a line in the TrailWriter's buffer with its cached time text and hand it to write_line,
 * which opens the file on first use and keeps the descriptor. read_trail_segments goes the other
 * way: it tries an exact match of the writer's own layout, then the JSON parser, and cuts the
 * points into segments at break lines. Descriptor, buffer and time cache are shared by the calls
 * on one writer without a lock, so those calls must not overlap.
 */
#include "src/overlay/trail_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <cstring>

#include "core/text.h"
#include "src/base/fs.h"
#include "src/base/json.h"
#include "src/base/log.h"
#include "src/base/time_text.h"

namespace vo::overlay {
namespace fs = std::filesystem;
namespace {

constexpr const char* kTarget = "vaelmor_overlay_lib::store";

// A JSON string of the text: as it is when nothing in it needs an escape (time texts never
// do), else through the JSON writer.
void append_json_string(std::string& out, std::string_view text) {
  // Control bytes, quotes, backslashes and every byte from 0x7F up send the text through the JSON
  // writer.
  bool plain = true;
  for (unsigned char c : text) plain = plain && c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  if (!plain) {
    out += json::write(json::Value(std::string(text)));
    return;
  }
  out.push_back('"');
  out += text;
  out.push_back('"');
}

// Key order and spacing must stay in step with read_fast_line. A changed layout could still be
// read, but each point would then take the slower way through the parser.
void append_point_line(std::string& out, std::string_view time_text, double x, double y, double z) {
  out += "{\"t\":";
  append_json_string(out, time_text);
  out += ",\"x\":";
  out += json::format_double(x);
  out += ",\"y\":";
  out += json::format_double(y);
  out += ",\"z\":";
  out += json::format_double(z);
  out.push_back('}');
}

void append_break_line(std::string& out, std::string_view time_text) {
  out += "{\"break\":true,\"t\":";
  append_json_string(out, time_text);
  out.push_back('}');
}

// The lines this writer wrote, read without the JSON parser: {"t":"...","x":N,"y":N,"z":N}
// and {"break":true,"t":"..."} exactly, with a time text free of escapes and numbers in JSON's
// own grammar. Anything else is none, and goes through the parser.
enum class FastLine { Point, Break };

// Moves the view past the literal only on a match, so calls can be chained with && and stop at the
// first mismatch.
bool eat(std::string_view& s, std::string_view lit) {
  if (!s.starts_with(lit)) return false;
  s.remove_prefix(lit.size());
  return true;
}

bool eat_plain_string(std::string_view& s) {
  if (!eat(s, "\"")) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    // Unsigned, so that the bytes of a non-ASCII character are not taken for control bytes where
    // char is signed.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      s.remove_prefix(i + 1);
      return true;
    }
    if (c == '\\' || c < 0x20) return false;
  }
  return false;
}

// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool eat_number(std::string_view& s, double& out) {
  // The grammar is checked before from_chars, which alone would also take "inf", "nan" or "1.".
  // For "-12.5e3," the scan ends with i at 7, on the comma.
  size_t i = 0;
  auto digits = [&] {
    size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  // A leading zero is the whole integer part: "007" leaves "07" in the view, and the literal the
  // caller expects next then fails.
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  // A well-formed number outside the range of a double, such as 1e999, fails here and leaves the
  // line to the parser.
  auto [end, ec] = std::from_chars(s.data(), s.data() + i, out);
  if (ec != std::errc{} || end != s.data() + i) return false;
  s.remove_prefix(i);
  return true;
}

// Works on its own copy of the view, so a failed match costs the caller nothing. x and y may
// already be overwritten when the answer is none and must then be ignored. z is read only to check
// the line.
std::optional<FastLine> read_fast_line(std::string_view s, double& x, double& y) {
  if (eat(s, "{\"break\":true,\"t\":")) {
    if (eat_plain_string(s) && s == "}") return FastLine::Break;
    return std::nullopt;
  }
  double z = 0;
  if (eat(s, "{\"t\":") && eat_plain_string(s) && eat(s, ",\"x\":") && eat_number(s, x) && eat(s, ",\"y\":") &&
      eat_number(s, y) && eat(s, ",\"z\":") && eat_number(s, z) && s == "}")
    return FastLine::Point;
  return std::nullopt;
}

}  // namespace

TrailWriter::TrailWriter(fs::path roaming_dir, fs::path file, Clock& clock)
    : roaming_dir_(std::move(roaming_dir)), file_(std::move(file)), clock_(&clock) {}

TrailWriter::~TrailWriter() {
  if (fd_ >= 0) ::close(fd_);
}

TrailWriter::TrailWriter(TrailWriter&& other) noexcept
    : roaming_dir_(std::move(other.roaming_dir_)),
      file_(std::move(other.file_)),
      clock_(other.clock_),
      fd_(other.fd_),
      time_second_(other.time_second_),
      time_text_(std::move(other.time_text_)) {
  // Leaves the descriptor with one owner; otherwise both destructors would close it. The line
  // buffer is not carried over, since it is refilled for each line.
  other.fd_ = -1;
}

TrailWriter& TrailWriter::operator=(TrailWriter&& other) noexcept {
  // Without this check a self-move would close the descriptor and then mark the writer as not
  // open.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    roaming_dir_ = std::move(other.roaming_dir_);
    file_ = std::move(other.file_);
    clock_ = other.clock_;
    fd_ = other.fd_;
    time_second_ = other.time_second_;
    time_text_ = std::move(other.time_text_);
    other.fd_ = -1;
  }
  return *this;
}

fs::path trails_dir(const fs::path& roaming_dir) { return roaming_dir / "trails"; }

// The name is fixed here, not when the file is opened. Two writers made within the same second get
// the same name and, as the file is opened for appending, add to one file.
TrailWriter trail_file_path(const fs::path& roaming_dir, Clock& clock) {
  std::string name = "trail_" + local_time_format(clock.unix_millis(), "%Y%m%d_%H%M%S") + ".jsonl";
  return TrailWriter(roaming_dir, trails_dir(roaming_dir) / name, clock);
}

std::string local_timestamp(Clock& clock) { return local_time_text(clock.unix_millis()); }

std::string trail_point_line(std::string_view time_text, double x, double y, double z) {
  std::string out;
  append_point_line(out, time_text, x, y, z);
  return out;
}

std::string trail_break_line(std::string_view time_text) {
  std::string out;
  append_break_line(out, time_text);
  return out;
}

const std::string& TrailWriter::time_text() {
  const int64_t ms = clock_->unix_millis();
  // Rounds down on both sides of zero, where plain division would round towards it: 1999 ms gives
  // 1, -1 ms gives -1 and -1001 ms gives -2.
  const int64_t second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
  if (second != time_second_) {
    time_text_ = local_timestamp(*clock_);
    time_second_ = second;
  }
  return time_text_;
}

void trail_write_point(TrailWriter& writer, double x, double y, double z) {
  std::string& line = writer.line_;
  line.clear();
  // The time text lives in a member apart from the line buffer, so appending to the line cannot
  // invalidate it.
  append_point_line(line, writer.time_text(), x, y, z);
  line.push_back('\n');
  writer.write_line(line);
}

void trail_write_break(TrailWriter& writer) {
  std::string& line = writer.line_;
  line.clear();
  append_break_line(line, writer.time_text());
  line.push_back('\n');
  writer.write_line(line);
}

// The text is not checked: a line feed inside it would make two lines of the file.
void trail_append_line(TrailWriter& writer, std::string_view line) {
  std::string bytes;
  bytes.reserve(line.size() + 1);
  bytes.append(line);
  bytes.push_back('\n');
  writer.write_line(bytes);
}

void TrailWriter::write_line(std::string_view bytes) {
  if (fd_ < 0) {
    // The folder comes from the roaming folder each time, so a removed folder is made anew.
    std::error_code ec;
    fs::create_directories(trails_dir(roaming_dir_), ec);
    if (ec) {
      VO_WARN(kTarget, "trail write failed: {}", ec.message());
      return;
    }
    // Appending keeps what a file of this name already holds. The descriptor is stored only after
    // a successful open, so fd_ stays negative after a failure.
    int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      VO_WARN(kTarget, "trail write failed: {}", std::strerror(errno));
      return;
    }
    fd_ = fd;
  }
  // The line and its line feed go out in one write, so a failed write can never leave a line
  // without its end for the next one to be glued to.
  size_t done = 0;
  // write may take fewer bytes than asked: if 40 of 60 go out, the next round starts at byte 40.
  // An interrupted call is simply repeated.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      VO_WARN(kTarget, "trail write failed: {}", std::strerror(errno));
      return;
    }
    done += static_cast<size_t>(n);
  }
}

core::TrailSegments read_trail_segments(const fs::path& file) {
  core::TrailSegments result;
  auto text = read_file(file);
  // The check covers the whole file, so one invalid byte anywhere gives an empty result. It also
  // lets the fast path accept non-ASCII time texts without checking them again.
  if (!text || !core::valid_utf8(*text)) return result;

  core::TrailSegment current;
  auto close_segment = [&] {
    // A lone point is dropped. Points A, B, a break, C, a break, D, E give the two segments A-B
    // and D-E. The clear makes the moved-from segment usable again.
    if (current.size() >= 2) result.push_back(std::move(current));
    current.clear();
  };

  std::string_view rest = *text;
  while (!rest.empty()) {
    size_t lf = rest.find('\n');
    // Without a line feed lf is npos, so the unfinished last line is taken whole and then judged
    // like the others.
    std::string_view raw = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);

    std::string_view line = core::trim_white_space(raw);
    if (line.empty()) continue;
    double fx = 0, fy = 0;
    if (auto fast = read_fast_line(line, fx, fy)) {
      if (*fast == FastLine::Break) {
        close_segment();
      } else {
        current.emplace_back(fx, fy);
      }
      continue;
    }
    auto value = json::parse(line);
    // A line that cannot be used is skipped without cutting the trail: the points before and after
    // it stay in one segment.
    if (!value || !value->is_object()) continue;
    auto brk = value->find("break");
    // Only a true "break" cuts. A line with "break":false is read as a point if it has numeric x
    // and y.
    if (brk != value->end() && brk->is_boolean() && brk->get<bool>()) {
      close_segment();
      continue;
    }
    auto x = value->find("x");
    auto y = value->find("y");
    if (x == value->end() || y == value->end() || !x->is_number() || !y->is_number()) continue;
    current.emplace_back(x->get<double>(), y->get<double>());
  }
  // The last segment has no break line after it and would be lost without this call.
  close_segment();
  return result;
}

bool is_trail_file_name(std::string_view name) { return name.starts_with("trail_") && name.ends_with(".jsonl"); }

// The date and time in the names have fixed widths, largest unit first, so the greatest name is
// the latest: trail_20240101_000000 comes after trail_20231231_235959. Call it before this run
// writes its first line, or this run's own file may be the answer.
std::optional<fs::path> find_previous_trail(const fs::path& roaming_dir) {
  std::error_code ec;
  fs::directory_iterator it(trails_dir(roaming_dir), ec);
  if (ec) return std::nullopt;
  std::optional<std::string> best;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A listing that fails midway still answers with the best name seen so far.
    if (ec) break;
    std::string name = it->path().filename().string();
    if (!core::valid_utf8(name) || !is_trail_file_name(name)) continue;
    if (!best || name > *best) best = std::move(name);
  }
  if (!best) return std::nullopt;
  return trails_dir(roaming_dir) / *best;
}

}  // namespace vo::overlay
