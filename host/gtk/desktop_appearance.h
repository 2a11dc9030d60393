#pragma once

namespace host::gtk {

// Dark or light as the desktop says: the desktop portal's colour scheme (read at start and
// followed while the program runs) sets GTK's dark preference, which the program's widgets and
// the pages (prefers-color-scheme) follow. Without a portal the settings stay as they are.
void FollowDesktopColorScheme();

}  // namespace host::gtk
