#pragma once

#include <webkit2/webkit2.h>

namespace host::gtk {

// window.open and links with a target: a window of this program sharing the session (cookies,
// and window.opener for sign-in flows). It has no failure recovery of its own.
GtkWidget* CreatePopupWindow(WebKitWebView* opener, WebKitNavigationAction*, gpointer);

}  // namespace host::gtk
