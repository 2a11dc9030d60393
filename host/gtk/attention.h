#pragma once

#include <gtk/gtk.h>

namespace host::gtk {

// Marks the window as wanting the user until it is next active: the urgency hint on X11; on
// Wayland, where GTK 3 has no such request, an activation request without the user's input,
// which compositors offering the activation protocol take as a call for attention (mutter,
// sway) rather than a reason to hand over the keyboard.
void AskForAttention(GtkWindow* window);

}  // namespace host::gtk
