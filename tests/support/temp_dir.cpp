/*
 * Makes uniquely named folders for tests, removes them with their contents, and reads, writes and
 * splits text files. The path is stored after mkdtemp has succeeded; a constructor that throws
 * runs no destructor, so no other folder is removed.
 */
#include "tests/support/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vo::test {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& parent) {
  std::string tmpl = (parent / "vo-test-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so tmpl must be writable and afterwards holds the
  // real name.
  if (::mkdtemp(tmpl.data()) == nullptr) {
    // Copied first, since building the message may change errno.
    int err = errno;
    throw std::runtime_error("test folder cannot be made in " + parent.string() + ": " + std::strerror(err));
  }
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  // "a\n\nb\n" gives "a", "" and "b": after the last line end pos is 5, the size, and the loop
  // stops.
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return lines;
}

}  // namespace vo::test
