/*
 * Maps a key press to the heritage toolkit's character code. Enter keys are checked first, then
 * Control with a letter, then Backspace and Escape. Otherwise the press gives the key's own
 * character.
 */
#include "host/key_codes.h"

namespace host {

namespace {

constexpr unsigned kReturn = 0xff0d;
constexpr unsigned kKeypadEnter = 0xff8d;
constexpr unsigned kIsoEnter = 0xfe34;
constexpr unsigned kBackSpace = 0xff08;
constexpr unsigned kEscape = 0xff1b;
// Character codes are 16-bit signed numbers in the heritage toolkit.
constexpr char32_t kLargestCode = 0x7FFF;

}  // namespace

std::optional<std::int16_t> KeyPressCode(unsigned key, char32_t character, ControlHeld control) {
    if (key == kReturn || key == kKeypadEnter || key == kIsoEnter) return 13;
    if (control == ControlHeld::Yes) {
        // Letters count from 1, so Ctrl+C gives 'c'-'a'+1 = 3.
        if (key >= 'a' && key <= 'z') return static_cast<std::int16_t>(key - 'a' + 1);  // Ctrl+M is 13 too
        if (key >= 'A' && key <= 'Z') return static_cast<std::int16_t>(key - 'A' + 1);
    }
    if (key == kBackSpace) return 8;
    if (key == kEscape) return 27;
    // Characters above kLargestCode would not fit the signed 16-bit code, so they give nothing.
    if (character != 0 && character <= kLargestCode) return static_cast<std::int16_t>(character);
    return std::nullopt;
}

}  // namespace host
