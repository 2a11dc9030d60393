#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace host::gtk {

// Reload, zoom, back and forward, find, print and full screen on the keyboard of a window that
// holds a view.
void InstallBrowserShortcuts(GtkWindow* window, WebKitWebView* view);

}  // namespace host::gtk
