/*
 * Runs parse_hotkey_spec over tables of hotkey texts and compares the modifier mask and key code
 * it returns. A single parameterised test body serves the tables, so a new rule needs only a new
 * row. Rows with std::nullopt are texts the parser must refuse. Read together, the tables fix the
 * grammar: parts are joined by plus signs, case is ignored, and a letter key needs a modifier
 * while function keys and mouse buttons do not.
 */
#include "core/hotkey_spec.h"

#include <gtest/gtest.h>

namespace vo::core {
namespace {

struct Case {
  std::string spec;
  std::optional<HotkeyCombo> expected;
};

// GoogleTest finds this by argument-dependent lookup and names a failing row by its text instead
// of dumping the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.spec << '"'; }

class ParseHotkeySpec : public testing::TestWithParam<Case> {};

TEST_P(ParseHotkeySpec, Parses) {
  const auto& c = GetParam();
  auto got = parse_hotkey_spec(c.spec);
  // Ends the test when only one side has a value, so the check of got below also covers the access
  // to c.expected.
  ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.spec;
  if (got) {
    EXPECT_EQ(got->modifiers, c.expected->modifiers) << c.spec;
    EXPECT_EQ(got->vk, c.expected->vk) << c.spec;
  }
}

// Each successful parse must carry MOD_NOREPEAT, so it is added here and the rows list only the
// modifiers named in the text.
HotkeyCombo combo(uint32_t modifiers, uint32_t vk) { return {modifiers | MOD_NOREPEAT, vk}; }

// A repeated modifier counts once, and blanks around a part, Unicode ones included, are dropped.
// F1 is 0x70, so F24 is 0x70 + 23 = 0x87.
INSTANTIATE_TEST_SUITE_P(
    Modifiers, ParseHotkeySpec,
    testing::Values(Case{"Ctrl+Shift+M", combo(MOD_CONTROL | MOD_SHIFT, 0x4D)},
                    Case{"ctrl + shift + m", combo(MOD_CONTROL | MOD_SHIFT, 0x4D)},
                    Case{"CTRL+SHIFT+M", combo(MOD_CONTROL | MOD_SHIFT, 0x4D)},
                    Case{"Control+Shift+m", combo(MOD_CONTROL | MOD_SHIFT, 0x4D)},
                    Case{"Alt+1", combo(MOD_ALT, 0x31)},
                    Case{"Win+F24", combo(MOD_WIN, 0x87)},
                    Case{"Meta+Alt+Ctrl+Shift+F1", combo(MOD_WIN | MOD_ALT | MOD_CONTROL | MOD_SHIFT, 0x70)},
                    Case{"Ctrl+Ctrl+X", combo(MOD_CONTROL, 0x58)},
                    Case{"\u00a0Ctrl\t+\u2003Q ", combo(MOD_CONTROL, 0x51)}));

// The last usable key wins: "Ctrl+A+B" gives B (0x42), and "Ctrl+A+esc" keeps A because "esc" is
// no key name here.
INSTANTIATE_TEST_SUITE_P(
    Keys, ParseHotkeySpec,
    testing::Values(Case{"F8", combo(0, 0x77)}, Case{"f1", combo(0, 0x70)}, Case{"F01", combo(0, 0x70)},
                    Case{"Ctrl+Enter", combo(MOD_CONTROL, 0x0D)}, Case{"Ctrl+Return", combo(MOD_CONTROL, 0x0D)},
                    Case{"Shift+Backspace", combo(MOD_SHIFT, 0x08)}, Case{"Alt+Tab", combo(MOD_ALT, 0x09)},
                    Case{"Ctrl+Escape", combo(MOD_CONTROL, 0x1B)}, Case{"Ctrl+Space", combo(MOD_CONTROL, 0x20)},
                    Case{"Ctrl+PageUp", combo(MOD_CONTROL, 0x21)}, Case{"Ctrl+PageDown", combo(MOD_CONTROL, 0x22)},
                    Case{"Ctrl+End", combo(MOD_CONTROL, 0x23)}, Case{"Ctrl+Home", combo(MOD_CONTROL, 0x24)},
                    Case{"Ctrl+Left", combo(MOD_CONTROL, 0x25)}, Case{"Ctrl+Up", combo(MOD_CONTROL, 0x26)},
                    Case{"Ctrl+Right", combo(MOD_CONTROL, 0x27)}, Case{"Ctrl+Down", combo(MOD_CONTROL, 0x28)},
                    Case{"Ctrl+Insert", combo(MOD_CONTROL, 0x2D)}, Case{"Ctrl+Delete", combo(MOD_CONTROL, 0x2E)},
                    Case{"Ctrl+Plus", combo(MOD_CONTROL, 0xBB)}, Case{"Ctrl+Minus", combo(MOD_CONTROL, 0xBD)},
                    Case{"Mouse1", combo(0, 0x01)}, Case{"Mouse2", combo(0, 0x02)}, Case{"Mouse3", combo(0, 0x04)},
                    Case{"Mouse4", combo(0, 0x05)}, Case{"mouse5", combo(0, 0x06)},
                    Case{"Ctrl+vk1b", combo(MOD_CONTROL, 0x1B)}, Case{"Ctrl+VKFF", combo(MOD_CONTROL, 0xFF)},
                    Case{"Ctrl+vkzz+A", combo(MOD_CONTROL, 0x41)}, Case{"Ctrl+A+B", combo(MOD_CONTROL, 0x42)},
                    Case{"Ctrl+,", combo(MOD_CONTROL, ',')}, Case{"Ctrl+\u00c4", combo(MOD_CONTROL, 0xE4)},
                    Case{"Ctrl+A+esc", combo(MOD_CONTROL, 0x41)}));

// A malformed vk part is fatal in last place ("Ctrl+A+vkzz") but not when a good key follows it,
// as in the table above.
INSTANTIATE_TEST_SUITE_P(
    Failures, ParseHotkeySpec,
    testing::Values(Case{"", std::nullopt}, Case{"   ", std::nullopt}, Case{"+F8", std::nullopt},
                    Case{"F8+", std::nullopt}, Case{"A+B", std::nullopt}, Case{"Shift", std::nullopt},
                    Case{"Ctrl+F25", std::nullopt}, Case{"Ctrl+F0", std::nullopt},
                    Case{"Ctrl+F99999999999", std::nullopt}, Case{"Ctrl+A+vkzz", std::nullopt},
                    Case{"Alt+numpad1", std::nullopt}, Case{"Ctrl+capslock", std::nullopt},
                    Case{"Ctrl+f1x", std::nullopt}, Case{"Ctrl++", std::nullopt}, Case{"esc", std::nullopt},
                    // Lower-casing "İ" gives two characters, so it is no single-character key.
                    Case{"Ctrl+\u0130", std::nullopt}));

// A vk code takes two hex digits, so "vk1" fails. Empty parts between plus signs are skipped if a
// key follows, whereas "Ctrl++" fails.
INSTANTIATE_TEST_SUITE_P(
    Edges, ParseHotkeySpec,
    testing::Values(Case{"Ctrl+F", combo(MOD_CONTROL, 0x46)},  // a lone "f" is the letter, not a function key
                    Case{"Ctrl+vk41", combo(MOD_CONTROL, 0x41)}, Case{"Ctrl+vk1", std::nullopt},
                    Case{"Ctrl+Alt+Shift+Win", std::nullopt}, Case{"F24", combo(0, 0x87)},
                    Case{"Ctrl+F24+Up", combo(MOD_CONTROL, 0x26)}, Case{"Ctrl + + + X", combo(MOD_CONTROL, 0x58)}));

}  // namespace
}  // namespace vo::core
