#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <optional>

#include "host/browser_keys.h"

namespace host::gtk {

// A key press as the program's keyboard rules (host/browser_keys.h, host/key_codes.h) read it.
BrowserKey BrowserKeyOf(const GdkEventKey& event);
std::optional<std::int16_t> KeyPressCodeOf(const GdkEventKey& event);

}  // namespace host::gtk
