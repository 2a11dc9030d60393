#pragma once

#include <cstdint>
#include <optional>

namespace host {

// The character code a key press gives a text box's key press step, as the program's heritage
// toolkit would: 13 for Enter, keypad Enter and Ctrl+M, 1 to 26 for Ctrl+A to Ctrl+Z, 8 for
// Backspace, 27 for Escape, the character otherwise. Nothing for keys without a character.
// key is the key value (X keyboard numbering, as GDK's), character what the toolkit makes of
// it (0 for none).
enum class ControlHeld { No, Yes };
std::optional<std::int16_t> KeyPressCode(unsigned key, char32_t character, ControlHeld control);

}  // namespace host
