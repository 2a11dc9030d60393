#pragma once

#include <gtk/gtk.h>

#include <string>

namespace host::gtk {

// The program's window that has the keyboard, or null.
GtkWindow* ActiveWindow();

// A warning the user acknowledges, over the program's active window; blocks like a modal window
// while events go on.
void ShowWarning(const std::string& text);

}  // namespace host::gtk
