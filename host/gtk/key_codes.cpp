#include "host/gtk/key_codes.h"

#include <gdk/gdk.h>

namespace host::gtk {

std::optional<std::int16_t> KeyPressCode(unsigned key, bool control) {
    int code = -1;
    if (key == GDK_KEY_Return || key == GDK_KEY_KP_Enter || key == GDK_KEY_ISO_Enter)
        code = 13;
    else if (control && ((key >= GDK_KEY_a && key <= GDK_KEY_z) || (key >= GDK_KEY_A && key <= GDK_KEY_Z)))
        code = static_cast<int>(g_ascii_tolower(static_cast<gchar>(key)) - 'a' + 1);  // Ctrl+M is 13 too
    else if (key == GDK_KEY_BackSpace)
        code = 8;
    else if (key == GDK_KEY_Escape)
        code = 27;
    else if (gunichar character = gdk_keyval_to_unicode(key); character != 0 && character <= 0x7FFF)
        code = static_cast<int>(character);
    if (code < 0) return std::nullopt;
    return static_cast<std::int16_t>(code);
}

}  // namespace host::gtk
