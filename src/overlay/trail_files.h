#pragma once
// Trail files: every run records the player's movement in a JSON Lines file of its own under
// the roaming folder's "trails": a point line per sample and a break line wherever the trail
// is cut. The newest file of an earlier run is the previous trail, read back into segments.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/movement_tracker.h"
#include "src/base/clock.h"

namespace vo::overlay {

// The writer of this run's trail file. The file is opened by the first line and then stays
// open until the writer goes away. A line is built whole in a buffer the writer keeps and
// goes out in one write; the time text is made once per second of the clock.
class TrailWriter {
 public:
  TrailWriter(std::filesystem::path roaming_dir, std::filesystem::path file, Clock& clock = system_clock());
  ~TrailWriter();
  TrailWriter(TrailWriter&& other) noexcept;
  TrailWriter& operator=(TrailWriter&& other) noexcept;
  TrailWriter(const TrailWriter&) = delete;
  TrailWriter& operator=(const TrailWriter&) = delete;

  const std::filesystem::path& path() const { return file_; }
  bool is_open() const { return fd_ >= 0; }

 private:
  friend void trail_append_line(TrailWriter& writer, std::string_view line);
  friend void trail_write_point(TrailWriter& writer, double x, double y, double z);
  friend void trail_write_break(TrailWriter& writer);

  // Writes a whole line (with its line feed) in one write, opening the file first when needed.
  void write_line(std::string_view bytes);
  // The local time text of now, made anew only when the second changed.
  const std::string& time_text();

  std::filesystem::path roaming_dir_;
  std::filesystem::path file_;
  Clock* clock_;
  int fd_ = -1;
  int64_t time_second_ = INT64_MIN;
  std::string time_text_;
  std::string line_;  // the line being written, kept for its capacity
};

// "trails" under the roaming folder.
std::filesystem::path trails_dir(const std::filesystem::path& roaming_dir);

// A writer for "trail_{%Y%m%d_%H%M%S}.jsonl" at the local time now; creates nothing on disk.
TrailWriter trail_file_path(const std::filesystem::path& roaming_dir, Clock& clock = system_clock());

// Appends a point line {"t","x","y","z"} with a fresh time text.
void trail_write_point(TrailWriter& writer, double x, double y, double z);
// Appends a break line {"break":true,"t"}.
void trail_write_break(TrailWriter& writer);
// Appends the text and a line feed in one write. Failures are logged as
// "trail write failed: {}" and otherwise swallowed; a failed open is retried by the next line.
void trail_append_line(TrailWriter& writer, std::string_view line);

// The line texts, without the line feed (the bytes of json::write of the generic object).
std::string trail_point_line(std::string_view time_text, double x, double y, double z);
std::string trail_break_line(std::string_view time_text);

// Reads a trail file back into segments of at least two points; never fails (an empty list).
core::TrailSegments read_trail_segments(const std::filesystem::path& file);

// "trail_" ... ".jsonl", byte for byte.
bool is_trail_file_name(std::string_view name);

// The trail file with the greatest name in the trails folder, or none.
std::optional<std::filesystem::path> find_previous_trail(const std::filesystem::path& roaming_dir);

// The local time text "%Y-%m-%dT%H:%M:%S%:z" of now.
std::string local_timestamp(Clock& clock = system_clock());

}  // namespace vo::overlay
