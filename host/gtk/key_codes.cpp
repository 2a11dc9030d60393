/*
 * Turns GDK key events into the program's portable key terms. The static_asserts hold the
 * program's key constants equal to GDK's key values, so a keyval is passed on unchanged with no
 * table between them.
 */
#include "host/gtk/key_codes.h"

#include <gtk/gtk.h>

#include "host/key_codes.h"

namespace host::gtk {

static_assert(keys::kF3 == GDK_KEY_F3 && keys::kF5 == GDK_KEY_F5 && keys::kF11 == GDK_KEY_F11);
static_assert(keys::kLeft == GDK_KEY_Left && keys::kRight == GDK_KEY_Right);
static_assert(keys::kPlus == GDK_KEY_plus && keys::kEqual == GDK_KEY_equal && keys::kMinus == GDK_KEY_minus &&
              keys::kZero == GDK_KEY_0);
static_assert(keys::kKeypadAdd == GDK_KEY_KP_Add && keys::kKeypadSubtract == GDK_KEY_KP_Subtract &&
              keys::kKeypadZero == GDK_KEY_KP_0);
static_assert(keys::kLowerF == GDK_KEY_f && keys::kLowerP == GDK_KEY_p && keys::kLowerQ == GDK_KEY_q &&
              keys::kLowerR == GDK_KEY_r && keys::kLowerW == GDK_KEY_w);

namespace {

// Only modifiers in GTK's default accelerator mask count, which leaves out Caps Lock; any such
// modifier besides Shift, Control and Alt (Mod1), Super for one, sets OtherModifier.
unsigned modifiersOf(const GdkEventKey& event) {
    const guint held = event.state & gtk_accelerator_get_default_mod_mask();
    unsigned modifiers = NoModifier;
    if ((held & GDK_SHIFT_MASK) != 0) modifiers |= ShiftKey;
    if ((held & GDK_CONTROL_MASK) != 0) modifiers |= ControlKey;
    if ((held & GDK_MOD1_MASK) != 0) modifiers |= AltKey;
    if ((held & ~(GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK)) != 0) modifiers |= OtherModifier;
    return modifiers;
}

}  // namespace

// The keyval is lower-cased so Shift+F and f reach one shortcut, with Shift still told through the
// modifiers.
BrowserKey BrowserKeyOf(const GdkEventKey& event) {
    return BrowserShortcut(gdk_keyval_to_lower(event.keyval), modifiersOf(event));
}

// Here only Control is read, straight from the event's state without the accelerator mask.
std::optional<std::int16_t> KeyPressCodeOf(const GdkEventKey& event) {
    return KeyPressCode(event.keyval, gdk_keyval_to_unicode(event.keyval),
                        (event.state & GDK_CONTROL_MASK) != 0 ? ControlHeld::Yes : ControlHeld::No);
}

}  // namespace host::gtk
