#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace host::gtk {

// Another X client may destroy one of the program's windows (xdotool windowclose, a
// misbehaving pager). Such a window counts as closed by the user: its widgets are taken down
// at once, while GDK still has them, and the window then gets the close request its close box
// would send. The X errors that requests already on their way to the window cause are expected
// and ignored, as is every X error nothing else traps. Does nothing on other displays (Wayland),
// where no other client can do it.
void WatchForeignDestruction();

// What closing a window destroyed from outside means for it; without one, a dialog answers as
// its close box would and any other window is destroyed.
void SetCloseWhenDestroyedFromOutside(GtkWindow* window, std::function<void()> close);

}  // namespace host::gtk
