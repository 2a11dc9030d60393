#pragma once

#include <glib.h>

#include <string>
#include <string_view>

namespace host::gtk {

// Texts from the address file, file names and the system's reasons need not be UTF-8; GTK would
// refuse them whole, so invalid bytes are replaced.
inline std::string ValidUtf8(std::string_view text) {
    g_autofree gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    return valid;
}

}  // namespace host::gtk
