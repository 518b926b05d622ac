#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it. A folder
// that cannot be made throws (the test fails): nothing but a folder made here is ever removed.
#include <filesystem>
#include <string>
#include <vector>

namespace vo::test {

class TempDir {
 public:
  TempDir();
  // A fresh folder inside `parent`.
  explicit TempDir(const std::filesystem::path& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Switches the working folder for the life of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCwd() { std::filesystem::current_path(old_); }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path old_;
};

// Writes `text` to `path`, creating parent folders.
void write_file(const std::filesystem::path& path, const std::string& text);
// The whole file, or an empty text when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// The lines of `text` without their line ends; a final line end adds no empty line.
std::vector<std::string> split_lines(const std::string& text);

}  // namespace vo::test
