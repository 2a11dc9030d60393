"""Another program the user types in: a window "Notes" with one text box. Everything typed into
it is written to the file named on the command line as it changes; Enter adds a line "[Enter]"."""

import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402

path = sys.argv[1]
enters = 0


def save(entry):
    with open(path, "w") as out:
        out.write(entry.get_text() + "\n[Enter]" * enters)


def on_enter(entry):
    global enters
    enters += 1
    save(entry)


window = Gtk.Window(title="Notes")
window.set_default_size(400, 80)
entry = Gtk.Entry()
entry.connect("changed", save)
entry.connect("activate", on_enter)
window.add(entry)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
