"""What the end-to-end tests share: an X display with a window manager, a loopback web server,
the program started from a program folder of its own, and ways to read its windows as a user
or a screen reader would (X properties, xdotool, the accessibility tree). The pieces the package
test and the benchmark use too live in tests/support/rozidarude_testing; this module gives the
tests one place to import from, and holds the steps only the end-to-end tests take."""

import base64
import contextlib
import os
import pathlib
import socket
import subprocess
import sys

import pyatspi

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "support"))

from rozidarude_testing.accessibility import accessible_id, extents, find_node  # noqa: E402,F401
from rozidarude_testing.captions import DIALOG_TITLE, MAIN_TITLE, program_windows  # noqa: E402,F401
from rozidarude_testing.captions import title_pattern  # noqa: E402
from rozidarude_testing.processes import descendants, process_name, process_tree  # noqa: E402,F401
from rozidarude_testing.program import Launcher, data_folder_name, install_program  # noqa: E402,F401
from rozidarude_testing.waiting import run_tool, wait_for  # noqa: E402,F401
from rozidarude_testing.web import WebServer, page  # noqa: E402,F401
from rozidarude_testing.xserver import Display  # noqa: E402,F401

__all__ = ["DIALOG_TITLE", "MAIN_TITLE", "TWIPS_PER_INCH", "Display", "Launcher", "WebServer", "accessible_id",
           "active_window", "closed_port", "data_folder_name", "descendants", "extents", "find_node", "install_program",
           "open_spelling_menu", "other_program", "page", "process_name", "process_tree", "program_windows",
           "run_tool", "sign_in_route", "sign_in_through_prompt", "start_at", "wait_for"]

TWIPS_PER_INCH = 1440


def _regex_escape(text):
    """The caption as xdotool's --name pattern matches it literally, without the anchors."""
    return title_pattern(text)[1:-1]


def sign_in_through_prompt(launcher, window, server, path, user, password, expected):
    """Types the credentials into the engine's sign-in form. It is drawn over the page, outside the
    accessibility tree, with the focus in its user name field, and shows when the refusal arrives;
    keys that come before it go to the page, so this tries again, three times at most."""
    run = launcher.display.run
    for _ in range(3):
        run("xdotool", "windowactivate", "--sync", str(window))
        run("xdotool", "type", user)
        run("xdotool", "key", "Tab")
        run("xdotool", "type", password)
        run("xdotool", "key", "Return")
        try:
            wait_for(lambda: any(h.get("Authorization") == expected for h in server.headers_of(path)),
                     timeout=5, what="the credentials")
            return
        except AssertionError:
            continue


def sign_in_route(user, password, title="Signed in"):
    """A route that asks for HTTP Basic sign-in until these credentials come."""
    expected = "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()

    def route(request):
        if request.headers.get("Authorization") == expected:
            return 200, {}, page(title)
        return 401, {"WWW-Authenticate": 'Basic realm="Tovel"'}, page("Who are you?")
    route.expected = expected
    return route


def open_spelling_menu(launcher, server):
    """A page with a text field, "speling " typed into it in English, and the context menu opened on
    the misspelt word."""
    server.documents["/"] = ("<!DOCTYPE html><html><head><title>Notes</title></head><body>"
                             "<textarea id='note' autofocus style='font-size:20px;width:400px;height:80px'>"
                             "</textarea></body></html>")
    launcher.env["LANG"] = "C.UTF-8"  # English, the fallback
    launcher.env.pop("LANGUAGE", None)
    window = start_at(launcher, server)
    field = wait_for(lambda: find_node(launcher.document(), lambda node: node.getRoleName() in ("entry", "text")
                                       and node.getState().contains(pyatspi.STATE_EDITABLE)),
                     what="the text field")
    run = launcher.display.run
    run("xdotool", "windowactivate", "--sync", str(window))
    run("xdotool", "type", "--delay", "20", "speling ")
    box = field.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    run("xdotool", "mousemove", str(box.x + 20), str(box.y + 14), "click", "3")
    return window


def closed_port():
    """A loopback port that nothing listens on: connections to it are refused."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start_at(launcher, server, path="/"):
    """Stores the server's address for the path, starts the program and waits for its request."""
    launcher.address_file.write_bytes(server.url(path).encode() + b"\r\n")
    launcher.start()
    window = launcher.wait_window("Tovel (Lokal)")
    wait_for(lambda: path in server.seen(), what=f"the server to be asked for {path}")
    return window


@contextlib.contextmanager
def other_program(display, notes_file):
    """Another GTK program on the display (a small notes window that writes what is typed into
    notes_file); yields its window's id."""
    notes = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "notes_app.py"),
                              str(notes_file)],
                             env=display.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        yield wait_for(lambda: display.run("xdotool", "search", "--onlyvisible", "--pid", str(notes.pid),
                                           "--name", "^Notes$", check=False).split(),
                       what="the other program's window")[0]
    finally:
        notes.terminate()
        notes.wait(timeout=5)


def active_window(display):
    """The window the window manager has given the keyboard, as a decimal id."""
    value = display.run("xprop", "-root", "_NET_ACTIVE_WINDOW").split()[-1]
    return str(int(value, 16)) if value.startswith("0x") else None
