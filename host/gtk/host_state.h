#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <vector>

#include "host/gtk/gobject_ptr.h"

namespace host::gtk {

class GtkNativeWindow;

// What the GTK binding's windows share.
struct HostState {
    GObjectPtr<WebKitWebContext> webContext;
    // The program as one application on the session bus, which every window joins; null where
    // there is no session bus.
    GObjectPtr<GtkApplication> application;
    // Every loaded form's window, in the order they were loaded.
    std::vector<GtkNativeWindow*> windows;
    float twipsPerPixel = 15;
    // Whether one of the program's windows has ever been active, and when the program last
    // closed its own active window (monotonic time).
    bool everActive = false;
    gint64 activeWindowClosedAt = 0;
};

}  // namespace host::gtk
