/*
 * Table-driven tests of three keyboard functions of the host. BrowserShortcut maps a key and a
 * modifier mask to a BrowserKey action, IsReloadKey says whether an action reloads under a
 * CacheBypass setting, and KeyPressCode gives an optional 16-bit character code for a key, its
 * character and whether Control is held. Each function has one parameterized suite: a row struct
 * with a name, the inputs and the expected answer, a single TEST_P that compares them, and a table
 * instantiated as "Table". No state is shared between rows, so the rows can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "host/browser_keys.h"
#include "host/key_codes.h"

using host::BrowserKey;
using host::BrowserShortcut;
using host::CacheBypass;
using host::IsReloadKey;
using host::KeyPressCode;
namespace keys = host::keys;

namespace {

// Control and Shift together. The rows show that this mask turns R and F5 into a cache-bypassing
// reload and still zooms in on Plus and Equal, but gives no shortcut at all on Minus.
constexpr unsigned kControlShift = host::ControlKey | host::ShiftKey;

// One row of the shortcut table: the key code and modifier mask passed to BrowserShortcut, and the
// action it must return. The name only labels the row.
struct ShortcutCase {
    const char* name;
    unsigned key;
    unsigned modifiers;
    BrowserKey does;
};

// gtest calls this overload to print a parameter in failure messages. Without it, gtest would fall
// back to dumping the struct's raw bytes, so the row's name is printed instead.
void PrintTo(const ShortcutCase& c, std::ostream* os) { *os << c.name; }

class BrowserShortcutTest : public testing::TestWithParam<ShortcutCase> {};

TEST_P(BrowserShortcutTest, SaysWhatTheKeyDoes) {
    // Modifiers are compared as a whole mask. The rows show that an extra Alt or OtherModifier on
    // top of a real shortcut gives NoShortcut rather than the shortcut.
    EXPECT_EQ(BrowserShortcut(GetParam().key, GetParam().modifiers), GetParam().does);
}

// Several rows mark keys that stay free. Shift+F5, Control+F3 and Alt+F11 give NoShortcut, and so
// do plain R and plain Left, which stay available for typing and caret movement. Shift changes the
// action of F3 (find previous) and of R (bypass the cache).
INSTANTIATE_TEST_SUITE_P(
    Table, BrowserShortcutTest,
    testing::Values(
        ShortcutCase{"F5", keys::kF5, host::NoModifier, BrowserKey::Reload},
        ShortcutCase{"CtrlR", keys::kLowerR, host::ControlKey, BrowserKey::Reload},
        ShortcutCase{"CtrlShiftR", keys::kLowerR, kControlShift, BrowserKey::ReloadBypassingCache},
        ShortcutCase{"CtrlF5", keys::kF5, host::ControlKey, BrowserKey::ReloadBypassingCache},
        ShortcutCase{"ShiftF5IsNothing", keys::kF5, host::ShiftKey, BrowserKey::NoShortcut},
        ShortcutCase{"PlainRIsTyping", keys::kLowerR, host::NoModifier, BrowserKey::NoShortcut},
        ShortcutCase{"CtrlAltRIsNothing", keys::kLowerR, host::ControlKey | host::AltKey,
                     BrowserKey::NoShortcut},
        ShortcutCase{"SuperF5IsNothing", keys::kF5, host::OtherModifier, BrowserKey::NoShortcut},
        ShortcutCase{"CtrlSuperRIsNothing", keys::kLowerR, host::ControlKey | host::OtherModifier,
                     BrowserKey::NoShortcut},
        ShortcutCase{"AltLeft", keys::kLeft, host::AltKey, BrowserKey::Back},
        ShortcutCase{"AltRight", keys::kRight, host::AltKey, BrowserKey::Forward},
        ShortcutCase{"PlainLeftMovesTheCaret", keys::kLeft, host::NoModifier, BrowserKey::NoShortcut},
        ShortcutCase{"CtrlPlus", keys::kPlus, host::ControlKey, BrowserKey::ZoomIn},
        ShortcutCase{"CtrlShiftPlusOnShiftedLayouts", keys::kPlus, kControlShift, BrowserKey::ZoomIn},
        ShortcutCase{"CtrlEqual", keys::kEqual, host::ControlKey, BrowserKey::ZoomIn},
        ShortcutCase{"CtrlShiftEqual", keys::kEqual, kControlShift, BrowserKey::ZoomIn},
        ShortcutCase{"CtrlKeypadPlus", keys::kKeypadAdd, host::ControlKey, BrowserKey::ZoomIn},
        ShortcutCase{"CtrlMinus", keys::kMinus, host::ControlKey, BrowserKey::ZoomOut},
        ShortcutCase{"CtrlKeypadMinus", keys::kKeypadSubtract, host::ControlKey, BrowserKey::ZoomOut},
        ShortcutCase{"CtrlShiftMinusIsNothing", keys::kMinus, kControlShift, BrowserKey::NoShortcut},
        ShortcutCase{"CtrlZero", keys::kZero, host::ControlKey, BrowserKey::ZoomReset},
        ShortcutCase{"CtrlKeypadZero", keys::kKeypadZero, host::ControlKey, BrowserKey::ZoomReset},
        ShortcutCase{"CtrlF", keys::kLowerF, host::ControlKey, BrowserKey::OpenFind},
        ShortcutCase{"F3", keys::kF3, host::NoModifier, BrowserKey::FindNext},
        ShortcutCase{"ShiftF3", keys::kF3, host::ShiftKey, BrowserKey::FindPrevious},
        ShortcutCase{"CtrlF3IsNothing", keys::kF3, host::ControlKey, BrowserKey::NoShortcut},
        ShortcutCase{"CtrlP", keys::kLowerP, host::ControlKey, BrowserKey::Print},
        ShortcutCase{"CtrlW", keys::kLowerW, host::ControlKey, BrowserKey::CloseWindow},
        ShortcutCase{"CtrlQ", keys::kLowerQ, host::ControlKey, BrowserKey::CloseProgramWindow},
        ShortcutCase{"F11", keys::kF11, host::NoModifier, BrowserKey::FullScreen},
        ShortcutCase{"AltF11IsNothing", keys::kF11, host::AltKey, BrowserKey::NoShortcut}));

// One row for IsReloadKey: an action, whether a cache-bypassing reload should count, and whether
// the answer is "reloads".
struct ReloadCase {
    const char* name;
    BrowserKey key;
    CacheBypass bypass;
    bool reloads;
};

void PrintTo(const ReloadCase& c, std::ostream* os) { *os << c.name; }

class ReloadKeyTest : public testing::TestWithParam<ReloadCase> {};

TEST_P(ReloadKeyTest, SaysWhichKeysReload) {
    // A single boolean per row. The interesting case is ReloadBypassingCache, which depends on the
    // second argument.
    EXPECT_EQ(IsReloadKey(GetParam().key, GetParam().bypass), GetParam().reloads);
}

// A plain Reload reloads under both settings. ReloadBypassingCache reloads only with
// CacheBypass::Counts. Any other action, including NoShortcut, never reloads.
INSTANTIATE_TEST_SUITE_P(
    Table, ReloadKeyTest,
    testing::Values(
        ReloadCase{"Reload", BrowserKey::Reload, CacheBypass::Ignored, true},
        ReloadCase{"ReloadWhileCovered", BrowserKey::Reload, CacheBypass::Counts, true},
        ReloadCase{"BypassOnThePage", BrowserKey::ReloadBypassingCache, CacheBypass::Ignored, false},
        ReloadCase{"BypassWhileCovered", BrowserKey::ReloadBypassingCache, CacheBypass::Counts, true},
        ReloadCase{"OtherShortcut", BrowserKey::ZoomIn, CacheBypass::Counts, false},
        ReloadCase{"NoShortcut", BrowserKey::NoShortcut, CacheBypass::Counts, false}));

// One row for KeyPressCode. An empty code means the key press yields no character code at all.
struct CodeCase {
    const char* name;
    unsigned key;
    char32_t character;
    host::ControlHeld control;
    std::optional<std::int16_t> code;
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.name; }

class KeyPressCodeTest : public testing::TestWithParam<CodeCase> {};

TEST_P(KeyPressCodeTest, GivesTheHeritageCharacterCode) {
    // std::optional compares equal to std::nullopt only when it is empty, so the rows that expect
    // nothing also check that no code is returned.
    EXPECT_EQ(KeyPressCode(GetParam().key, GetParam().character, GetParam().control), GetParam().code);
}

using host::ControlHeld;

// With Control held, letters give their position in the alphabet whatever their case: 'a' gives 1,
// 'm' gives 13, and 'Z' gives 26. Digits stay themselves. Without Control the character itself is
// returned. The IsoEnter row passes character 0 and still expects 13, so for that key the key code
// alone decides. The largest code returned is 0x7fff, the top of int16_t, and the next row above
// it expects nothing. Shift and F5, both with character 0, give nothing too.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyPressCodeTest,
    testing::Values(CodeCase{"Enter", 0xff0d, U'\r', ControlHeld::No, 13},
                    CodeCase{"KeypadEnter", 0xff8d, U'\r', ControlHeld::No, 13},
                    CodeCase{"IsoEnter", 0xfe34, 0, ControlHeld::No, 13},
                    CodeCase{"CtrlEnter", 0xff0d, U'\r', ControlHeld::Yes, 13},
                    CodeCase{"CtrlA", 'a', U'a', ControlHeld::Yes, 1},
                    CodeCase{"CtrlM", 'm', U'm', ControlHeld::Yes, 13},
                    CodeCase{"CtrlShiftZ", 'Z', U'Z', ControlHeld::Yes, 26},
                    CodeCase{"CtrlDigitIsTheDigit", '1', U'1', ControlHeld::Yes, '1'},
                    CodeCase{"BackSpace", 0xff08, U'\b', ControlHeld::No, 8},
                    CodeCase{"Escape", 0xff1b, 0x1b, ControlHeld::No, 27},
                    CodeCase{"Letter", 'a', U'a', ControlHeld::No, 'a'},
                    CodeCase{"Capital", 'A', U'A', ControlHeld::No, 'A'},
                    CodeCase{"Umlaut", 0xe4, U'\u00e4', ControlHeld::No, 0xe4},
                    CodeCase{"EuroSign", 0x20ac, U'\u20ac', ControlHeld::No, 0x20ac},
                    CodeCase{"LargestCode", 0x1007fff, U'\u7fff', ControlHeld::No, 0x7fff},
                    CodeCase{"BeyondSixteenBitsNothing", 0x1008000, U'\u8000', ControlHeld::No, std::nullopt},
                    CodeCase{"ShiftKeyNothing", 0xffe1, 0, ControlHeld::No, std::nullopt},
                    CodeCase{"F5Nothing", keys::kF5, 0, ControlHeld::Yes, std::nullopt}));

}  // namespace
