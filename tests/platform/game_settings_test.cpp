/*
 * Checks how the FullscreenMode number is read from a game's settings, first from strings in a
 * table, then from files whose content or path can make the read fail, which gives an empty
 * result.
 */
#include <gtest/gtest.h>

#include "src/platform/game_settings.h"
#include "tests/support/temp_dir.h"

namespace vo::platform {
namespace {

struct ModeCase {
  const char* text;
  std::optional<int32_t> mode;
};

class FullscreenMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(FullscreenMode, Reads) { EXPECT_EQ(fullscreen_mode_from_text(GetParam().text), GetParam().mode) << GetParam().text; }

// The first line whose key is exactly FullscreenMode decides, whatever its section: 1 under [A]
// wins over 2 under [B], and abc gives no mode even though a valid 0 follows. Blanks around key
// and value are dropped, a sign is allowed, and the rest must be decimal digits within 32 bits, so
// 2147483647 is read and 2147483648 is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, FullscreenMode,
    ::testing::Values(ModeCase{"FullscreenMode=1", 1}, ModeCase{"  FullscreenMode \t=  1  \r\n", 1},
                      ModeCase{"[/Script/Engine.GameUserSettings]\r\nResolutionSizeX=1920\r\nFullscreenMode=0\r\n", 0},
                      ModeCase{"fullscreenmode=1", std::nullopt}, ModeCase{"FullscreenMode=", std::nullopt},
                      ModeCase{"FullscreenMode=abc\nFullscreenMode=0", std::nullopt},
                      ModeCase{"FullscreenMode=+0", 0}, ModeCase{"FullscreenMode=-2", -2},
                      ModeCase{"FullscreenMode=2147483647", 2147483647},
                      ModeCase{"FullscreenMode=-2147483648", INT32_MIN},
                      ModeCase{"FullscreenMode=2147483648", std::nullopt},
                      ModeCase{"FullscreenMode=1 2", std::nullopt}, ModeCase{"FullscreenMode=+", std::nullopt},
                      ModeCase{"FullscreenMode=0x1", std::nullopt},
                      ModeCase{"LastConfirmedFullscreenMode=1\nFullscreenMode=2", 2},
                      ModeCase{"FullscreenMode 1\nOther=3", std::nullopt},
                      ModeCase{"[A]\nFullscreenMode=1\n[B]\nFullscreenMode=2", 1},
                      ModeCase{"FullscreenMode==1", std::nullopt}, ModeCase{"", std::nullopt}));

TEST(FullscreenModeFile, MissingUtf16AndValid) {
  vo::test::TempDir dir;
  EXPECT_FALSE(read_fullscreen_mode(dir / "missing.ini"));
  vo::test::write_file(dir / "ok.ini", "[S]\r\nFullscreenMode=1\r\n");
  EXPECT_EQ(read_fullscreen_mode(dir / "ok.ini"), std::optional<int32_t>(1));
  // The same text written as UTF-16 (little endian with a byte-order mark) is not UTF-8.
  std::string utf16 = "\xFF\xFE";
  // Each ASCII character becomes itself plus a zero byte. The comma keeps both appends inside the
  // loop.
  for (char c : std::string("FullscreenMode=1\r\n")) utf16 += c, utf16 += '\0';
  vo::test::write_file(dir / "u16.ini", utf16);
  EXPECT_FALSE(read_fullscreen_mode(dir / "u16.ini"));
  // The byte C3 needs a continuation byte after it, which ( is not; the whole file is refused
  // although the line before it is valid.
  vo::test::write_file(dir / "bad.ini", "FullscreenMode=1\n\xC3(");
  EXPECT_FALSE(read_fullscreen_mode(dir / "bad.ini"));
  EXPECT_FALSE(read_fullscreen_mode(dir.path()));  // a folder
}

}  // namespace
}  // namespace vo::platform
