#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace host::gtk {

// window.open and links with a target: a window of this program sharing the session (cookies,
// and window.opener for sign-in flows). It has no failure recovery of its own. Pages get a few
// pop-ups for each thing the user does and a few in all (host/popup_limits.h); the rest are
// refused, and told once a burst to the handler set below, or on stderr without one.
GtkWidget* CreatePopupWindow(WebKitWebView* opener, WebKitNavigationAction*, gpointer);

// Counts the user's clicks and keys in a view as new gestures for the pop-up limits.
void WatchUserInput(WebKitWebView* view);

// Who tells the user about refused pop-ups (the main window's bar), until that owner clears it.
void SetPopupsRefusedHandler(const void* owner, std::function<void()> handler);
void ClearPopupsRefusedHandler(const void* owner);

}  // namespace host::gtk
