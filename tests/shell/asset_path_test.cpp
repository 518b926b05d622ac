/*
 * Checks how a request for a local file becomes an answer. The encoded path is first judged by its
 * text alone, and is decoded and normalised or refused; the result is then held against the real
 * folder with links resolved, and a file inside the scope comes back with status, body and type.
 * The fixture builds a small tree on disk for this, with links that stay inside the scope and
 * links that leave it. Further tests cover how the scope's root is found from a pattern and what
 * unknown embedded paths get.
 */
#include "src/shell/asset_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;
using vo::shell::AssetRefusal;

namespace {

struct LexicalCase {
  std::string encoded;
  std::optional<std::string> path;  // nullopt: refused
  AssetRefusal refusal = AssetRefusal::BadEncoding;
};

TEST(AssetPath, LexicalTable) {
  // Query and fragment are cut off, escapes are decoded once, and doubled slashes and single dots
  // vanish. A .. part is refused, not resolved, whether written plainly or as %2E%2E; %252E
  // decodes to the text %2E and stays an ordinary name.
  const std::vector<LexicalCase> cases = {
      {"%2Fhome%2Fu%2Fa.png", "/home/u/a.png"},
      {"/home/u/a.png", "/home/u/a.png"},
      {"%2Fhome%2F%2Fu%2F.%2Fa.png", "/home/u/a.png"},
      {"%2Fhome%2Fu%2Fa%20b.png?x=1#frag", "/home/u/a b.png"},
      {"%2Fhome%2Fu%2F..%2Fetc%2Fpasswd", std::nullopt, AssetRefusal::OutsideScope},
      {"/home/u/../etc/passwd", std::nullopt, AssetRefusal::OutsideScope},
      {"%2Fhome%2Fu%2F%2E%2E%2Fetc", std::nullopt, AssetRefusal::OutsideScope},  // encoded dots
      {"%2Fhome%2Fu%2F%2e%2e", std::nullopt, AssetRefusal::OutsideScope},
      {"%2Fhome%2Fu%2F%252E%252E%2Fx", "/home/u/%2E%2E/x"},  // decoded once only: a plain name
      {"home%2Fu%2Fa.png", std::nullopt, AssetRefusal::BadEncoding},  // not absolute
      {"%2Fhome%2Fu%2Fa%00.png", std::nullopt, AssetRefusal::BadEncoding},
      {"%2Fhome%2Fu%2Fa%2", std::nullopt, AssetRefusal::BadEncoding},
      {"%2Fhome%2Fu%2Fa%zz", std::nullopt, AssetRefusal::BadEncoding},
      {"", std::nullopt, AssetRefusal::BadEncoding},
  };
  for (const auto& c : cases) {
    auto got = vo::shell::asset_lexical_path(c.encoded);
    if (c.path) {
      ASSERT_TRUE(got.has_value()) << c.encoded;
      EXPECT_EQ(*got, *c.path) << c.encoded;
    } else {
      ASSERT_FALSE(got.has_value()) << c.encoded << " gave " << got.value_or("");
      EXPECT_EQ(got.error(), c.refusal) << c.encoded;
    }
  }
}

TEST(AssetPath, ScopeRootFromPattern) {
  auto root = vo::shell::scope_root_from_pattern("$LOCALDATA/VaelmorCorvanOverlay/**", "/home/u/.local/share");
  ASSERT_TRUE(root);
  EXPECT_EQ(*root, fs::path("/home/u/.local/share/VaelmorCorvanOverlay"));
  EXPECT_FALSE(vo::shell::scope_root_from_pattern("$LOCALDATA/VaelmorCorvanOverlay/**", ""));
  EXPECT_FALSE(vo::shell::scope_root_from_pattern("$HOME/x/**", "/home/u"));
}

class AssetScope : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep runs at the same time apart; a tree left by an earlier process
    // with the same id is removed first.
    base = fs::temp_directory_path() / ("vo_asset_test_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base);
    root = base / "VaelmorCorvanOverlay";
    fs::create_directories(root / "basemap");
    fs::create_directories(base / "outside");
    write(root / "basemap" / "minimap.webp", "WEBP");
    write(base / "outside" / "secret.txt", "secret");
    write(base / "VaelmorCorvanOverlay-evil.txt", "evil");  // shares the root's name as a prefix
    fs::create_symlink(base / "outside" / "secret.txt", root / "link_out.txt");
    fs::create_symlink(base / "outside", root / "dir_out");
    fs::create_symlink(root / "basemap" / "minimap.webp", root / "link_in.webp");
  }
  void TearDown() override { fs::remove_all(base); }
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  std::string enc(const fs::path& p) {
    std::string out;
    // Encodes the slashes alone, so the path must not contain other characters with a meaning in a
    // request, such as % or ?.
    for (char c : p.string()) out += c == '/' ? std::string("%2F") : std::string(1, c);
    return out;
  }
  fs::path base, root;
};

TEST_F(AssetScope, ServesOnlyInsideTheScope) {
  struct Case {
    std::string encoded;
    int status;
    std::string body;
  };
  // 403 is for a path that leaves the scope, by its text or through a link, and for the root
  // itself; 404 is for a missing file, a folder, or a path that cannot be decoded. In the last
  // case substr(3) drops the leading %2F that was just written in front, so only the final %00
  // sets it apart from the first case.
  const std::vector<Case> cases = {
      {enc(root / "basemap" / "minimap.webp"), 200, "WEBP"},
      {enc(root / "link_in.webp"), 200, "WEBP"},                      // a link that stays inside
      {enc(root / "link_out.txt"), 403, "forbidden"},                 // a link that leaves
      {enc(root / "dir_out" / "secret.txt"), 403, "forbidden"},       // a linked folder that leaves
      {enc(root) + "%2F..%2Foutside%2Fsecret.txt", 403, "forbidden"},
      {enc(root) + "%2F%2E%2E%2Foutside%2Fsecret.txt", 403, "forbidden"},
      {enc(base / "outside" / "secret.txt"), 403, "forbidden"},
      {enc(base / "VaelmorCorvanOverlay-evil.txt"), 403, "forbidden"},  // prefix of the name only
      {enc(root / "basemap" / "missing.webp"), 404, "not found"},
      {enc(root / "basemap"), 404, "not found"},                      // a folder is no file
      {enc(root), 403, "forbidden"},
      {"%2F" + enc(root).substr(3) + "%2Fbasemap%2Fminimap.webp%00", 404, "not found"},
  };
  for (const auto& c : cases) {
    auto a = vo::shell::serve_local_asset(c.encoded, root);
    EXPECT_EQ(a.status, c.status) << c.encoded;
    EXPECT_EQ(a.body, c.body) << c.encoded;
  }
  EXPECT_EQ(vo::shell::serve_local_asset(enc(root / "basemap" / "minimap.webp"), root).mime, "image/webp");
}

TEST_F(AssetScope, NothingIsServedWithoutAScope) {
  // The file exists, so the 404 comes from the absent scope alone.
  auto a = vo::shell::serve_local_asset(enc(root / "basemap" / "minimap.webp"), std::nullopt);
  EXPECT_EQ(a.status, 404);
}

TEST(EmbeddedAssets, UnknownPathsAreNotFound) {
  EXPECT_EQ(vo::shell::serve_embedded("/no-such-file.js").status, 404);
  EXPECT_EQ(vo::shell::serve_embedded("/../../etc/passwd").status, 404);
  EXPECT_EQ(vo::shell::serve_embedded("/%ZZ").status, 404);
}

}  // namespace
