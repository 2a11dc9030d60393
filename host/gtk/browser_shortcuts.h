#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace host::gtk {

// Which window holds the view: the program's own window, whose closing ends the program, or a
// pop-up window a page opened.
enum class ShortcutWindow { Program, Popup };

// Reload, zoom, back and forward, find, print and full screen on the keyboard of a window that
// holds a view; Ctrl+W closes the window and Ctrl+Q the program's window, each as its close box
// does (the page's leave-page question, the question about running downloads).
void InstallBrowserShortcuts(GtkWindow* window, WebKitWebView* view, ShortcutWindow kind);

}  // namespace host::gtk
