#include "host/browser_keys.h"

#include <array>

namespace host {

namespace {

struct Shortcut {
    unsigned key;
    unsigned modifiers;
    BrowserKey does;
};

constexpr unsigned kControlShift = kControl | kShift;

// Zoom in takes Ctrl+Shift too: "+" sits on a shifted key on many layouts.
constexpr std::array kShortcuts = {
    Shortcut{keys::kF5, kNoModifier, BrowserKey::Reload},
    Shortcut{keys::kLowerR, kControl, BrowserKey::Reload},
    Shortcut{keys::kLowerR, kControlShift, BrowserKey::ReloadBypassingCache},
    Shortcut{keys::kF5, kControl, BrowserKey::ReloadBypassingCache},
    Shortcut{keys::kLeft, kAlt, BrowserKey::Back},
    Shortcut{keys::kRight, kAlt, BrowserKey::Forward},
    Shortcut{keys::kPlus, kControl, BrowserKey::ZoomIn},
    Shortcut{keys::kPlus, kControlShift, BrowserKey::ZoomIn},
    Shortcut{keys::kEqual, kControl, BrowserKey::ZoomIn},
    Shortcut{keys::kEqual, kControlShift, BrowserKey::ZoomIn},
    Shortcut{keys::kKeypadAdd, kControl, BrowserKey::ZoomIn},
    Shortcut{keys::kKeypadAdd, kControlShift, BrowserKey::ZoomIn},
    Shortcut{keys::kMinus, kControl, BrowserKey::ZoomOut},
    Shortcut{keys::kKeypadSubtract, kControl, BrowserKey::ZoomOut},
    Shortcut{keys::kZero, kControl, BrowserKey::ZoomReset},
    Shortcut{keys::kKeypadZero, kControl, BrowserKey::ZoomReset},
    Shortcut{keys::kLowerF, kControl, BrowserKey::OpenFind},
    Shortcut{keys::kF3, kNoModifier, BrowserKey::FindNext},
    Shortcut{keys::kF3, kShift, BrowserKey::FindPrevious},
    Shortcut{keys::kLowerP, kControl, BrowserKey::Print},
    Shortcut{keys::kLowerW, kControl, BrowserKey::CloseWindow},
    Shortcut{keys::kLowerQ, kControl, BrowserKey::CloseProgramWindow},
    Shortcut{keys::kF11, kNoModifier, BrowserKey::FullScreen},
};

}  // namespace

BrowserKey BrowserShortcut(unsigned key, unsigned modifiers) {
    for (const Shortcut& shortcut : kShortcuts)
        if (shortcut.key == key && shortcut.modifiers == modifiers) return shortcut.does;
    return BrowserKey::NoShortcut;
}

bool IsReloadKey(BrowserKey key, CacheBypass bypass) {
    return key == BrowserKey::Reload ||
           (key == BrowserKey::ReloadBypassingCache && bypass == CacheBypass::Counts);
}

}  // namespace host
