/*
 * Maps a key code and its modifier bits to a browser action through a fixed table, and tells which
 * actions count as a reload. BrowserShortcut scans the table and needs the modifiers to match
 * exactly, so Ctrl+Alt+R finds no row although Ctrl+R does.
 */
#include "host/browser_keys.h"

#include <array>

namespace host {

namespace {

// One table row: the key code, the exact modifier bits that must be held, and the action they
// trigger.
struct Shortcut {
    unsigned key;
    unsigned modifiers;
    BrowserKey does;
};

// Compared as a whole mask, so a row with it matches only when Ctrl and Shift are both held and
// nothing else is.
constexpr unsigned kControlShift = ControlKey | ShiftKey;

// Zoom in takes Ctrl+Shift too: "+" sits on a shifted key on many layouts.
constexpr std::array kShortcuts = {
    Shortcut{keys::kF5, NoModifier, BrowserKey::Reload},
    Shortcut{keys::kLowerR, ControlKey, BrowserKey::Reload},
    Shortcut{keys::kLowerR, kControlShift, BrowserKey::ReloadBypassingCache},
    Shortcut{keys::kF5, ControlKey, BrowserKey::ReloadBypassingCache},
    Shortcut{keys::kLeft, AltKey, BrowserKey::Back},
    Shortcut{keys::kRight, AltKey, BrowserKey::Forward},
    Shortcut{keys::kPlus, ControlKey, BrowserKey::ZoomIn},
    Shortcut{keys::kPlus, kControlShift, BrowserKey::ZoomIn},
    Shortcut{keys::kEqual, ControlKey, BrowserKey::ZoomIn},
    Shortcut{keys::kEqual, kControlShift, BrowserKey::ZoomIn},
    Shortcut{keys::kKeypadAdd, ControlKey, BrowserKey::ZoomIn},
    Shortcut{keys::kKeypadAdd, kControlShift, BrowserKey::ZoomIn},
    Shortcut{keys::kMinus, ControlKey, BrowserKey::ZoomOut},
    Shortcut{keys::kKeypadSubtract, ControlKey, BrowserKey::ZoomOut},
    Shortcut{keys::kZero, ControlKey, BrowserKey::ZoomReset},
    Shortcut{keys::kKeypadZero, ControlKey, BrowserKey::ZoomReset},
    Shortcut{keys::kLowerF, ControlKey, BrowserKey::OpenFind},
    Shortcut{keys::kF3, NoModifier, BrowserKey::FindNext},
    Shortcut{keys::kF3, ShiftKey, BrowserKey::FindPrevious},
    Shortcut{keys::kLowerP, ControlKey, BrowserKey::Print},
    Shortcut{keys::kLowerW, ControlKey, BrowserKey::CloseWindow},
    Shortcut{keys::kLowerQ, ControlKey, BrowserKey::CloseProgramWindow},
    Shortcut{keys::kF11, NoModifier, BrowserKey::FullScreen},
};

}  // namespace

BrowserKey BrowserShortcut(unsigned key, unsigned modifiers) {
    for (const Shortcut& shortcut : kShortcuts)
        if (shortcut.key == key && shortcut.modifiers == modifiers) return shortcut.does;
    return BrowserKey::NoShortcut;
}

// An ordinary Reload always counts; a cache-bypassing one counts only when the caller passes
// CacheBypass::Counts.
bool IsReloadKey(BrowserKey key, CacheBypass bypass) {
    return key == BrowserKey::Reload ||
           (key == BrowserKey::ReloadBypassingCache && bypass == CacheBypass::Counts);
}

}  // namespace host
