#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace host::gtk {

// A bar along the bottom of a window that finds text in its view: typing highlights every
// match and tells how many there are; Enter and F3 go to the next, Shift with either to the
// previous; Escape closes it and gives the keyboard back to the page. Created hidden, for the
// window's layout to place; showing the window does not show it. The bar's object lives as long
// as its widget, which goes with the window.
GtkWidget* CreateFindBar(WebKitWebView* view);

enum class FindStep { Open, Next, Previous };
// Ctrl+F opens the bar (or takes the keyboard back to it); F3 goes on from the bar's text,
// opening the bar when closed. False for a view without a bar.
bool Find(WebKitWebView* view, FindStep step);

}  // namespace host::gtk
