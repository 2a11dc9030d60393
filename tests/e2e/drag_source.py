"""A file manager's drag for the tests: a window "Files" with one file, report.txt, that can be
dragged out as a file (text/uri-list), the way a user drags a file from the desktop's file
manager. The file's path is the first argument. Each drag ends with a line in the file named by
the second: "dropped" when a window took the drop, "refused" when none did."""

import pathlib
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

uri = pathlib.Path(sys.argv[1]).resolve().as_uri()
log = sys.argv[2]


def on_drag_data_get(widget, context, data, info, time):
    data.set_uris([uri])


failed = False


def on_drag_failed(widget, context, result):
    global failed
    failed = True
    return False


def on_drag_end(widget, context):
    global failed
    with open(log, "a") as out:
        out.write("refused\n" if failed else "dropped\n")
    failed = False


window = Gtk.Window(title="Files")
window.set_default_size(200, 120)
source = Gtk.Button(label="report.txt")
source.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
source.drag_source_add_uri_targets()
source.connect("drag-data-get", on_drag_data_get)
source.connect("drag-failed", on_drag_failed)
source.connect("drag-end", on_drag_end)
window.add(source)
window.connect("destroy", Gtk.main_quit)
window.move(900, 700)
window.show_all()
Gtk.main()
