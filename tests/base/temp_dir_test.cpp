// The tests' own temporary folders: made fresh, and never anything else removed.
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>

namespace vo::test {
namespace {
namespace fs = std::filesystem;

TEST(TempDir, IsFreshAndGoneWithEverythingInIt) {
  TempDir outer;
  fs::path made;
  {
    TempDir a(outer.path());
    TempDir b(outer.path());
    EXPECT_NE(a.path(), b.path());
    EXPECT_EQ(a.path().parent_path(), outer.path());
    // The nested file keeps the folder from being empty, so the checks after the scope pass only
    // if the removal is recursive.
    write_file(a / "deep" / "file", "x");
    // Copied out because `a` no longer exists when the path is checked.
    made = a.path();
  }
  EXPECT_FALSE(fs::exists(made));
  EXPECT_TRUE(fs::is_empty(outer.path()));
}

TEST(TempDir, FolderThatCannotBeMadeFailsAndRemovesNothing) {
  TempDir outer;
  write_file(outer / "users-file", "kept");
  write_file(outer / "users-folder" / "inside", "kept too");
  struct Case {
    std::string name;
    fs::path parent;
  };
  const std::vector<Case> cases = {
      {"the parent is a file", outer / "users-file"},
      {"the parent does not exist", outer / "missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The optional lets the constructor run inside EXPECT_THROW. When it throws, emplace leaves
    // the optional empty, so the reset destroys nothing and the reads below show that the failed
    // attempt itself left the neighbouring files alone.
    std::optional<TempDir> dir;
    EXPECT_THROW(dir.emplace(c.parent), std::runtime_error);
    dir.reset();
    EXPECT_EQ(read_file(outer / "users-file"), "kept");
    EXPECT_EQ(read_file(outer / "users-folder" / "inside"), "kept too");
  }
}

}  // namespace
}  // namespace vo::test
