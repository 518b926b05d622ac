// The headless shell's input lines, read from a pipe in blocks.
#include "src/shell/headless/input_lines.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <fmt/format.h>

namespace {

using vo::shell::InputLines;

// A long line named by its length, so that a failure stays readable.
std::string shown(const std::string& line) { return line.size() > 40 ? fmt::format("<{} bytes>", line.size()) : line; }

// The lines that `input` reads as when each read brings the next `piece` bytes (a packet
// socket: one read, one packet); a line past `max_line` reads as "<too long>".
std::vector<std::string> lines_of(const std::string& input, size_t piece, size_t max_line) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
  std::thread writer([&] {
    for (size_t at = 0; at < input.size(); at += piece) {
      size_t n = std::min(piece, input.size() - at);
      EXPECT_EQ(::write(fds[1], input.data() + at, n), static_cast<ssize_t>(n));
    }
    ::close(fds[1]);
  });
  std::vector<std::string> out;
  InputLines lines(fds[0], max_line);
  while (auto l = lines.next()) out.push_back(l->too_long ? "<too long>" : shown(l->text));
  writer.join();
  ::close(fds[0]);
  return out;
}

TEST(InputLines, SplitsLinesWhateverTheReadsBringAndSkipsOverlongOnes) {
  const std::string big(300000, 'x');  // longer than one read block
  struct Case {
    std::string input;
    size_t piece, max_line;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\nbc\n\nd", 1, 100, {"a", "bc", "", "d"}},
      {"a\nbc\n\nd\n", 3, 100, {"a", "bc", "", "d"}},
      {big + "\n{\"x\":1}\n", 7000, InputLines::kMaxLine, {shown(big), "{\"x\":1}"}},
      {big + "\n" + big, 65536, InputLines::kMaxLine, {shown(big), shown(big)}},
      {"ab\ncd\nef\ngh\n", 5, 100, {"ab", "cd", "ef", "gh"}},
      // A line past the bound goes whole, in one block or over many, and the next one is read.
      {"0123456789ab\nok\n", 100, 10, {"<too long>", "ok"}},
      {big + "\nok\n" + big, 4096, 1000, {"<too long>", "ok", "<too long>"}},
      {"0123456789\n", 4, 10, {"0123456789"}},
      {"", 1, 10, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lines_of(c.input, c.piece, c.max_line), c.lines) << c.input.substr(0, 40) << " in pieces of " << c.piece;
}

}  // namespace
