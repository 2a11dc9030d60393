"""A desktop panel: a dock window "Panel" along the bottom of the screen, as tall as the number
on the command line. The test reserves its strip of the screen through _NET_WM_STRUT_PARTIAL."""

import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

height = int(sys.argv[1])
screen = Gdk.Screen.get_default()
panel = Gtk.Window(title="Panel")
panel.set_type_hint(Gdk.WindowTypeHint.DOCK)
panel.set_default_size(screen.get_width(), height)
panel.move(0, screen.get_height() - height)
panel.connect("destroy", Gtk.main_quit)
panel.show_all()
Gtk.main()
