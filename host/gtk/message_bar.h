#pragma once

#include <gtk/gtk.h>

#include "host/design.h"

namespace host::gtk {

// A bar across the top of a window, like a browser's info bar: one sentence on what happened,
// one on what happens next, and at most one button. Screen readers meet it as an alert named
// by its sentence. Created hidden; showing the window does not show it.
GtkWidget* CreateMessageBar();
void ShowMessageBar(GtkWidget* bar, const MessageBarContent& content);
void HideMessageBar(GtkWidget* bar);
// The bar's button, whose "clicked" is the bar's action.
GtkWidget* MessageBarButton(GtkWidget* bar);

}  // namespace host::gtk
