"""The real program, started from a program folder of its own, and read through its windows and
the accessibility tree."""

import signal
import subprocess

import pyatspi

from .accessibility import accessible_id as id_of
from .accessibility import application_of, find_node
from .captions import MAIN_TITLE, program_windows
from .program_folder import data_folder_name, install_program
from .processes import process_tree
from .waiting import wait_for


class Launcher:
    """The real program, started from a temporary program folder of its own."""

    def __init__(self, binary, folder, display):
        self.folder = folder
        self.display = display
        # Website data (cookies, cache) of this test alone, kept across restarts of the program.
        self.env = dict(display.env, XDG_DATA_HOME=str(folder / "data"), XDG_CACHE_HOME=str(folder / "cache"),
                        XDG_CONFIG_HOME=str(folder / "config"))
        self.executable = install_program(binary, folder)
        self.process = None
        self.log = folder / "stderr.log"

    @property
    def address_file(self):
        return self.folder / "srvset.con"

    @property
    def data_folder(self):
        """Where this program folder's website data goes: a folder of its own per program folder."""
        return self.folder / "data" / data_folder_name(self.folder)

    @property
    def cache_folder(self):
        return self.folder / "cache" / data_folder_name(self.folder)

    def start(self, wrapper=()):
        """wrapper: a command that ends by executing the program in its own process."""
        self.stderr = open(self.log, "wb")
        self.process = subprocess.Popen([*wrapper, str(self.executable)], env=self.env, cwd="/",
                                        stdout=subprocess.DEVNULL, stderr=self.stderr)
        return self

    def tree(self):
        """The program's process and all its descendants (the engine's processes), by pid."""
        return process_tree(self.process.pid)

    def exited(self):
        return self.process.poll() is not None

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process:
            self.stderr.close()

    # --- X windows ---------------------------------------------------------------------------

    def windows(self, title, visible_only=True):
        """The ids of this program's windows with exactly this title."""
        return program_windows(self.display, self.process.pid, title, visible_only)

    def wait_window(self, title, timeout=20):
        return wait_for(lambda: self.windows(title), timeout=timeout, what=f"window {title!r}")[0]

    def frame_extents(self, window):
        text = self.display.run("xprop", "-id", str(window), "_NET_FRAME_EXTENTS")
        left, right, top, bottom = (int(part) for part in text.split("=")[1].split(","))
        return left, right, top, bottom

    def client_geometry(self, window):
        """x, y, width and height of the client area on the screen."""
        info = self.display.run("xwininfo", "-id", str(window))
        fields = {}
        for line in info.splitlines():
            if ":" in line:
                key, _, value = line.strip().partition(":")
                fields[key.strip()] = value.strip()
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))

    def outer_geometry(self, window):
        x, y, width, height = self.client_geometry(window)
        left, right, top, bottom = self.frame_extents(window)
        return x - left, y - top, width + left + right, height + top + bottom

    # --- accessibility tree ------------------------------------------------------------------

    def application(self):
        return wait_for(lambda: application_of(self.process.pid), what="the program on the accessibility bus")

    def context_command(self, window, caption):
        """Right-clicks the middle of the window's client area and chooses the menu item."""
        x, y, width, height = self.client_geometry(window)
        self.display.run("xdotool", "windowactivate", "--sync", str(window))
        self.display.run("xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "3")
        item = wait_for(lambda: find_node(self.application(), lambda node: node.getRoleName() == "menu item"
                                          and node.name == caption),
                        what=f"the item {caption!r} in the context menu")
        item.queryAction().doAction(0)

    def frame(self, title):
        app = self.application()
        for index in range(app.childCount):
            child = app.getChildAtIndex(index)
            if child is not None and child.name == title and child.getRoleName() == "frame":
                return child
        return None

    def control(self, title, accessible_id):
        frame = self.frame(title)
        if frame is None:
            return None
        return find_node(frame, lambda node: id_of(node) == accessible_id)

    def text_of(self, title, accessible_id):
        control = self.control(title, accessible_id)
        text = control.queryText()
        return text.getText(0, text.characterCount)

    def page_covered(self, title=MAIN_TITLE):
        """The view shows blank: the cover over its page, which stays loaded behind it."""
        cover = self.control(title, "cover")
        return cover is not None and cover.getState().contains(pyatspi.STATE_SHOWING)

    def document(self, title=MAIN_TITLE):
        frame = self.frame(title)
        if frame is None:
            return None
        return find_node(frame, lambda node: node.getRoleName() == "document web")
