#pragma once

#include <cstdint>

namespace host {

// Key values as the X keyboard protocol numbers them, which GDK uses as they are; the binding
// checks at compile time that they agree with GDK's names.
namespace keys {
inline constexpr unsigned kF3 = 0xffc0;
inline constexpr unsigned kF5 = 0xffc2;
inline constexpr unsigned kF11 = 0xffc8;
inline constexpr unsigned kLeft = 0xff51;
inline constexpr unsigned kRight = 0xff53;
inline constexpr unsigned kPlus = 0x2b;
inline constexpr unsigned kEqual = 0x3d;
inline constexpr unsigned kMinus = 0x2d;
inline constexpr unsigned kZero = 0x30;
inline constexpr unsigned kKeypadAdd = 0xffab;
inline constexpr unsigned kKeypadSubtract = 0xffad;
inline constexpr unsigned kKeypadZero = 0xffb0;
inline constexpr unsigned kLowerF = 0x66;
inline constexpr unsigned kLowerP = 0x70;
inline constexpr unsigned kLowerQ = 0x71;
inline constexpr unsigned kLowerR = 0x72;
inline constexpr unsigned kLowerW = 0x77;
}  // namespace keys

// The modifiers held with a key, as far as shortcuts care: any other (Super, Hyper, Meta)
// makes the press no shortcut at all.
enum Modifier : std::uint8_t {
    NoModifier = 0,
    ShiftKey = 1 << 0,
    ControlKey = 1 << 1,
    AltKey = 1 << 2,
    OtherModifier = 1 << 3,
};

// What a key does in a window that holds a web view.
enum class BrowserKey {
    NoShortcut,
    Reload,
    ReloadBypassingCache,
    Back,
    Forward,
    ZoomIn,
    ZoomOut,
    ZoomReset,
    OpenFind,
    FindNext,
    FindPrevious,
    Print,
    CloseWindow,
    CloseProgramWindow,
    FullScreen,
};

// The one table of the program's keyboard shortcuts. key is the key value in lower case (Ctrl+Shift+R
// gives the value of "r"), modifiers a combination of Modifier.
BrowserKey BrowserShortcut(unsigned key, unsigned modifiers);

// Whether the key is one of the reload keys the program's window hands to its form. The keys that
// reload past the cache count only when the caller says so: the main window hands them to its form
// only while its cover shows, since the window's own shortcuts would reload the page kept behind it.
enum class CacheBypass { Counts, Ignored };
bool IsReloadKey(BrowserKey key, CacheBypass bypass);

}  // namespace host
