/*
 * Exercises the embedded asset table from both ends. Some tests pack bytes with the brotli
 * encoder, wrap them in a hand-made asset and hand that to decompress(), while the others walk the
 * real table through all() and find(). The table tests still pass when nothing is embedded,
 * because an empty table has no entries to check.
 */
#include "src/assets/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The size variable goes into the encoder as the buffer's capacity and comes back as the number of
// bytes written, so the final resize cuts off the unused tail.
std::vector<unsigned char> compress(const std::string& raw) {
  size_t size = BrotliEncoderMaxCompressedSize(raw.size());
  if (size == 0) size = 16;
  std::vector<unsigned char> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                    reinterpret_cast<const uint8_t*>(raw.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// The asset gets a pointer into the caller's vector, so that vector must stay alive and unchanged
// while the asset is in use.
vo::assets::Asset asset_of(const std::vector<unsigned char>& bytes, size_t raw_size) {
  return {"test.bin", "application/octet-stream", bytes.data(), bytes.size(), raw_size};
}

TEST(Assets, DecompressGivesTheOriginalBytes) {
  // The last input is 70,003 bytes, mostly zeros: it packs very small, and a result cut at the
  // first zero byte would fail the comparison.
  for (const std::string& raw : {std::string(), std::string("<!doctype html>"), std::string(70000, '\0') + "end"}) {
    const auto packed = compress(raw);
    const auto out = vo::assets::decompress(asset_of(packed, raw.size()));
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(*out, raw);
  }
}

TEST(Assets, DecompressRefusesBadStreams) {
  const std::string raw = "window.__VO_BRIDGE__ && console.log('hola');";
  const auto packed = compress(raw);

  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    size_t raw_size;
  };
  std::vector<unsigned char> truncated(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
  std::vector<unsigned char> garbage = {0xff, 0xfe, 0xfd, 0x00, 0x13, 0x37};
  // The raw text is 44 bytes, so declared sizes of 43 and 45 must both fail: the size has to match
  // exactly, not merely be large enough.
  const std::vector<Case> cases = {
      {"truncated stream", truncated, raw.size()},
      {"not brotli", garbage, 10},
      {"declared size too small", packed, raw.size() - 1},
      {"declared size too large", packed, raw.size() + 1},
  };
  for (const auto& c : cases) {
    const auto out = vo::assets::decompress(asset_of(c.bytes, c.raw_size));
    EXPECT_FALSE(out.has_value()) << c.what;
    // EXPECT_FALSE does not end the test, and error() may be read only when there is no value.
    if (!out) {
      EXPECT_NE(out.error().find("test.bin"), std::string::npos) << c.what;
    }
  }
}

TEST(Assets, MissingPathsAreNotFound) {
  for (const char* path : {"", "/", "no/such/file.js", "index.htm", "INDEX.HTML", "//index.html", "../index.html"}) {
    EXPECT_EQ(vo::assets::find(path), nullptr) << path;
  }
}

TEST(Assets, EveryEntryIsFoundAndDecompresses) {
  const auto table = vo::assets::all();
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& a = table[i];
    if (i > 0) {
      // Strictly rising paths also rule out duplicates.
      EXPECT_LT(table[i - 1].path, a.path) << "table not sorted at " << a.path;
    }
    EXPECT_FALSE(a.path.starts_with('/')) << a.path;
    EXPECT_FALSE(a.mime.empty()) << a.path;
    // Comparing addresses shows that find() returns the table's own entry, with or without one
    // leading slash.
    EXPECT_EQ(vo::assets::find(a.path), &a);
    EXPECT_EQ(vo::assets::find("/" + std::string(a.path)), &a);
    const auto out = vo::assets::decompress(a);
    ASSERT_TRUE(out.has_value()) << out.error();
    EXPECT_EQ(out->size(), a.raw_size) << a.path;
  }
}

TEST(Assets, BuiltFrontendHoldsBothPages) {
  if (!VO_ASSETS_EMBEDDED) {
    EXPECT_TRUE(vo::assets::all().empty());
    GTEST_SKIP() << "built without the frontend";
  }
  for (const char* page : {"index.html", "minimap.html"}) {
    const auto* a = vo::assets::find(page);
    ASSERT_NE(a, nullptr) << page;
    EXPECT_EQ(a->mime, "text/html; charset=utf-8");
    const auto html = vo::assets::decompress(*a);
    ASSERT_TRUE(html.has_value()) << html.error();
    EXPECT_TRUE(html->starts_with("<!doctype html>")) << page;
    // The pages load their scripts and styles from the table, never from the network (the
    // page policy names the services' image hosts, so addresses may stand there).
    for (const char* attr : {"src=\"http", "href=\"http", "src='http", "href='http", "src=http", "href=http"})
      EXPECT_EQ(html->find(attr), std::string::npos) << page << " " << attr;
  }
}

}  // namespace
