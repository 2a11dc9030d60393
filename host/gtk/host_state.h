#pragma once

#include <webkit2/webkit2.h>

#include "host/gtk/gobject_ptr.h"

namespace host::gtk {

// What the GTK binding's windows share.
struct HostState {
    GObjectPtr<WebKitWebContext> webContext;
    float twipsPerPixel = 15;
    // When one of the program's windows last stopped being the active one (monotonic time), and
    // whether one has ever been active.
    gint64 lastDeactivated = 0;
    bool everActive = false;
};

}  // namespace host::gtk
