"""Start-up and the "Set Server" dialog on each desktop users have: openbox, KDE's window manager
on X11, GNOME's compositor on Wayland, and the same compositor with the program on its Xwayland.
The program is driven the way an on-screen keyboard or a screen reader drives it (the
accessibility tree's text and actions), which needs no keyboard injection, so the same steps run
everywhere; what a desktop shows is then read from it: X properties on X11, the Wayland protocol
the program speaks on Wayland."""

import os
import re
import subprocess
import time

import pyatspi
import pytest

from harness import closed_port, extents, find_node, wait_for

MAIN = "Tovel (Lokal)"
DIALOG = "Set Server"
# Where the program's windows are X11 windows, read through X properties; and where xdotool's
# keyboard and pointer reach them.
X11 = ("openbox", "kwin_x11", "xfwm4", "mutter-xwayland")
X_INPUT = ("openbox", "kwin_x11", "xfwm4")
# Wayland compositors nested in an Xvfb of their own, whose keys and clicks reach their seat.
NESTED = ("mutter-wayland", "sway", "weston")
# First runs with OK pressed the moment the dialog appears, per desktop; Wayland is where a
# commit that raced the main window's mapping was seen to lose its page.
FAST_COMMITS = {"openbox": 5, "kwin_x11": 5, "xfwm4": 5, "mutter-wayland": 30, "mutter-xwayland": 5, "sway": 5,
                "weston": 5}


def showing(launcher, title):
    frame = launcher.frame(title)
    return frame is not None and frame.getState().contains(pyatspi.STATE_SHOWING)


def active(launcher, title):
    frame = launcher.frame(title)
    return frame is not None and frame.getState().contains(pyatspi.STATE_ACTIVE)


def type_address(launcher, text):
    launcher.control(DIALOG, "Text1").queryEditableText().setTextContents(text)
    wait_for(lambda: launcher.text_of(DIALOG, "Text1") == text, what="the typed address")


def press(launcher, button):
    launcher.control(DIALOG, button).queryAction().doAction(0)


def work_area(desktop):
    """x, y, width and height where windows may go: the screen less the desktop's panels."""
    text = desktop.run("xprop", "-root", "_NET_WORKAREA", check=False)
    if "=" in text:
        return tuple(int(v) for v in text.split("=")[1].split(",")[:4])
    return 0, 0, desktop.width, desktop.height


def stacking(desktop):
    text = desktop.run("xprop", "-root", "_NET_CLIENT_LIST_STACKING")
    return [int(v, 16) for v in re.findall(r"0x[0-9a-f]+", text)]


def assert_main_window_within_the_work_area(desktop, launcher):
    if desktop.label in X11:
        window = launcher.wait_window(MAIN)
        ax, ay, aw, ah = work_area(desktop)

        def inside():
            x, y, w, h = launcher.outer_geometry(window)
            return ax <= x and ay <= y and x + w <= ax + aw and y + h <= ay + ah
        wait_for(inside, what=f"the main window within the work area {(ax, ay, aw, ah)}, "
                              f"not at {launcher.outer_geometry(window)}")
    else:
        # No positions on Wayland; a window as large as the screen that fits is maximized there.
        size = lambda: extents(launcher.frame(MAIN))[2:]  # noqa: E731
        wait_for(lambda: size() == (desktop.width, desktop.height),
                 what=f"the main window to fill the screen's {desktop.width}x{desktop.height}, not {size()}")


def commit(desktop, launcher):
    """Enter on the keyboard once the dialog has it; OK's action where no keyboard reaches it."""
    if desktop.label not in X_INPUT:
        press(launcher, "OKButton")
        return
    desktop.run("xdotool", "windowactivate", "--sync", str(launcher.wait_window(DIALOG)))
    wait_for(lambda: active(launcher, DIALOG), what="the dialog to have the keyboard")
    desktop.run("xdotool", "key", "Return")


def close_main_window(desktop, launcher):
    close_window(desktop, launcher, MAIN)


def close_window(desktop, launcher, title):
    """The close box: through its keyboard shortcut, Alt+F4, where xdotool's keys reach the window
    manager; elsewhere on X11 (xfwm4 reads its shortcuts from the Xfce settings service, which is
    not running here, and Xwayland) through the window manager's close request, as a taskbar's
    menu sends it; on sway through its close command; on the other Wayland compositors, where
    the program draws its own title bar, through that title bar's Close button, as a screen reader
    would press it."""
    if desktop.label in ("openbox", "kwin_x11"):
        desktop.run("xdotool", "windowactivate", "--sync", str(launcher.wait_window(title)))
        desktop.run("xdotool", "key", "alt+F4")
    elif desktop.label in X11:
        desktop.run("wmctrl", "-i", "-c", hex(launcher.wait_window(title)))
    elif desktop.label == "sway":
        # sway draws the title bars itself; its kill command is what their close does.
        desktop.swaymsg(f'[pid={launcher.process.pid} title="^{re.escape(title)}$"] kill')
    else:
        close = find_node(launcher.frame(title), lambda n: n.getRoleName() == "push button" and
                          n.name == "Close" and not getattr(n, "accessibleId", ""))
        close.queryAction().doAction(0)


def wayland_toplevels(log_text):
    """What the program told the compositor about its windows, from WAYLAND_DEBUG: each
    toplevel's title, the title of the toplevel it made its parent (None for none), and the
    titles of those it asked to be maximized."""
    titles, parents, maximized = {}, {}, set()
    for line in log_text.splitlines():
        if m := re.search(r"-> (xdg_toplevel@\d+)\.set_title\(\"(.*)\"\)", line):
            titles[m.group(1)] = m.group(2)
        elif m := re.search(r"-> (xdg_toplevel@\d+)\.set_parent\((xdg_toplevel@\d+|nil)\)", line):
            parents[m.group(1)] = m.group(2)
        elif m := re.search(r"-> (xdg_toplevel@\d+)\.set_maximized\(\)", line):
            maximized.add(m.group(1))
    return ({titles.get(child): titles.get(parent) for child, parent in parents.items()},
            {titles.get(toplevel) for toplevel in maximized})


def test_first_run_opens_the_typed_address_in_a_window_within_the_work_area(desktop, desktop_launcher, server):
    launcher = desktop_launcher
    launcher.start()
    wait_for(lambda: showing(launcher, DIALOG), what="the dialog")
    assert not showing(launcher, MAIN), "the main window must not be shown before the dialog"

    type_address(launcher, server.url("/first"))
    commit(desktop, launcher)
    wait_for(lambda: "/first" in server.seen(), what="the typed address opened")
    wait_for(lambda: showing(launcher, MAIN) and launcher.frame(DIALOG) is None, what="the main window alone")
    assert launcher.address_file.read_bytes() == server.url("/first").encode() + b"\r\n"
    assert_main_window_within_the_work_area(desktop, launcher)

    close_main_window(desktop, launcher)
    wait_for(launcher.exited, what="the program to end with its main window")
    assert launcher.process.returncode == 0


def test_a_failure_brings_the_dialog_over_the_main_window_and_a_commit_opens_the_typed_address(
        desktop, desktop_launcher, server):
    launcher = desktop_launcher
    if desktop.label not in X11:
        launcher.env["WAYLAND_DEBUG"] = "client"
    launcher.address_file.write_bytes(f"http://127.0.0.1:{closed_port()}/\r\n".encode())
    launcher.start()
    wait_for(lambda: showing(launcher, MAIN) and showing(launcher, DIALOG), what="the dialog after the failure")
    assert_main_window_within_the_work_area(desktop, launcher)

    if desktop.label in X11:
        main, dialog = launcher.wait_window(MAIN), launcher.wait_window(DIALOG)
        assert f"window id # {hex(main)}" in desktop.run("xprop", "-id", str(dialog), "WM_TRANSIENT_FOR")

        def centred():
            mx, my, mw, mh = launcher.outer_geometry(main)
            dx, dy, dw, dh = launcher.outer_geometry(dialog)
            return abs((mx + mw // 2) - (dx + dw // 2)) <= 1 and abs((my + mh // 2) - (dy + dh // 2)) <= 1
        wait_for(centred, what=f"the dialog {launcher.outer_geometry(dialog)} centred over the main window "
                               f"{launcher.outer_geometry(main)}")

        # A click on the blank page leaves the dialog above the main window.
        x, y, _, _ = launcher.client_geometry(main)
        if desktop.label in X_INPUT:
            desktop.run("xdotool", "mousemove", str(x + 20), str(y + 20), "click", "1")
        else:
            # Activated as a click on its taskbar button would.
            desktop.run("xdotool", "windowactivate", "--sync", str(main))
        wait_for(lambda: active(launcher, MAIN), what="the click to activate the main window")
        order = stacking(desktop)
        assert order.index(dialog) > order.index(main), f"the dialog sank below the main window: {order}"
    else:
        told = lambda: wayland_toplevels(launcher.log.read_text(errors="replace"))  # noqa: E731
        wait_for(lambda: told()[0].get(DIALOG), what="the dialog's parent")
        parents, maximized = told()
        assert parents[DIALOG] == MAIN, f"the dialog's parent is {parents[DIALOG]!r}"
        # As large as the screen, which the compositor places: opened maximized.
        assert MAIN in maximized and DIALOG not in maximized, maximized

    type_address(launcher, server.url("/typed"))
    press(launcher, "OKButton")
    wait_for(lambda: "/typed" in server.seen(), what="the typed address opened")
    wait_for(lambda: launcher.frame(DIALOG) is None, what="the dialog to close")
    assert launcher.address_file.read_bytes() == server.url("/typed").encode() + b"\r\n"
    wait_for(lambda: launcher.document() is not None and launcher.document().name == "Tovel test page",
             what="the page in the main window")


def test_cancel_on_the_dialog_after_a_failure_ends_the_program(desktop, desktop_launcher):
    launcher = desktop_launcher
    stored = f"http://127.0.0.1:{closed_port()}/\r\n".encode()
    launcher.address_file.write_bytes(stored)
    launcher.start()
    wait_for(lambda: showing(launcher, MAIN) and showing(launcher, DIALOG), what="the dialog after the failure")
    press(launcher, "CancelButton")
    wait_for(launcher.exited, what="the program to end")
    assert launcher.process.returncode == 0
    assert launcher.address_file.read_bytes() == stored


def window_state(desktop, window):
    """"Normal", "Iconic" or "Withdrawn" (gone), as the window manager keeps it."""
    text = desktop.run("xprop", "-id", str(window), "WM_STATE", check=False)
    found = re.search(r"window state: (\w+)", text)
    return found.group(1) if found else "Withdrawn"


@pytest.mark.parametrize("shown", ["first run", "after a failure"])
def test_a_minimized_dialog_comes_back_at_once_unless_its_main_window_went_with_it(
        desktop, desktop_launcher, shown):
    if desktop.label not in X11:
        pytest.skip(f"{desktop.label}: on Wayland no other program can minimize a window")
    launcher = desktop_launcher
    if shown == "after a failure":
        launcher.address_file.write_bytes(f"http://127.0.0.1:{closed_port()}/\r\n".encode())
    launcher.start()
    dialog = launcher.wait_window(DIALOG)
    main = launcher.wait_window(MAIN) if shown == "after a failure" else None

    desktop.run("xdotool", "windowminimize", str(dialog))
    desktop.run("xdotool", "sync", check=False)

    def back():
        if window_state(desktop, dialog) == "Normal":
            return True
        # Some window managers minimize a dialog together with the window it belongs to; the
        # main window's taskbar button then leads back to both.
        return main is not None and window_state(desktop, main) == "Iconic" and \
            "SKIP_TASKBAR" not in desktop.run("xprop", "-id", str(main), "_NET_WM_STATE")
    wait_for(back, what=f"the dialog shown again, not {window_state(desktop, dialog)}")
    if main is None:
        assert "IsViewable" in desktop.run("xwininfo", "-id", str(dialog))


def test_ok_pressed_the_moment_the_first_run_dialog_appears_always_opens_the_address(
        desktop, binary, server, tmp_path):
    from harness import Launcher

    from conftest import _check_stderr

    for run in range(FAST_COMMITS[desktop.label]):
        folder = tmp_path / f"run{run}"
        folder.mkdir()
        launcher = Launcher(binary, folder, desktop)
        path = f"/fast/{run}"
        try:
            launcher.start()
            wait_for(lambda: launcher.control(DIALOG, "OKButton") is not None, what="the dialog")
            launcher.control(DIALOG, "Text1").queryEditableText().setTextContents(server.url(path))
            press(launcher, "OKButton")
            wait_for(lambda: path in server.seen(), what=f"run {run}: the address opened")
            wait_for(lambda: launcher.document() is not None and launcher.document().name == "Tovel test page",
                     what=f"run {run}: the page in the main window")
        finally:
            launcher.stop()
        _check_stderr(launcher)


def test_with_a_panel_the_main_window_shrinks_and_moves_into_the_work_area(desktop, desktop_launcher, server):
    if desktop.label not in X11:
        pytest.skip(f"{desktop.label}: on Wayland the compositor places windows; see the first-run test")
    import os
    import subprocess
    import sys

    # A panel that leaves less height than the designed one (the screen's less 1000 twips).
    panel_height = 120
    panel = subprocess.Popen([sys.executable if sys.executable.startswith("/usr/bin/") else "/usr/bin/python3",
                              os.path.join(os.path.dirname(__file__), "panel_app.py"), str(panel_height)],
                             env=desktop.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = wait_for(lambda: desktop.run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(panel.pid),
                                              "--name", "^Panel$", check=False).split(), what="the panel")[0]
        bottom = desktop.height - 1
        desktop.run("xprop", "-id", window, "-f", "_NET_WM_STRUT_PARTIAL", "32c", "-set", "_NET_WM_STRUT_PARTIAL",
                    f"0,0,0,{panel_height},0,0,0,0,0,0,0,{desktop.width - 1}")
        desktop.run("xprop", "-id", window, "-f", "_NET_WM_STRUT", "32c", "-set", "_NET_WM_STRUT",
                    f"0,0,0,{panel_height}")
        wait_for(lambda: work_area(desktop)[3] == desktop.height - panel_height,
                 what=f"the work area to leave out the panel ({work_area(desktop)}, bottom {bottom})")

        launcher = desktop_launcher
        launcher.address_file.write_bytes(server.url("/").encode() + b"\r\n")
        launcher.start()
        main = launcher.wait_window(MAIN)
        assert_main_window_within_the_work_area(desktop, launcher)
        wait_for(lambda: launcher.outer_geometry(main)[2:] == (desktop.width, desktop.height - panel_height),
                 what=f"the main window as large as the work area, not {launcher.outer_geometry(main)}")
    finally:
        panel.terminate()
        panel.wait(timeout=5)


# How long the user types in another program while the server fails.
TYPING_SECONDS = 10
BUSY_PAGE = ("<!DOCTYPE html><html><head><title>Busy</title></head><body>"
             "<script>setTimeout(() => location.reload(), 300)</script></body></html>")


def main_window_bar(launcher):
    """The main window's message bar's sentence, as a screen reader meets it, or None."""
    frame = launcher.frame(MAIN)
    node = find_node(frame, lambda n: n.getRoleName() == "alert") if frame else None
    return node.name if node is not None and node.getState().contains(pyatspi.STATE_SHOWING) else None


def test_a_failure_while_another_program_has_the_keyboard_leaves_every_key_there_until_the_user_comes(
        desktop, desktop_launcher, server, tmp_path):
    """The user types in another program for a while; the server fails meanwhile. Every key
    stays there and the address file is not touched. On X11 the dialog appears behind without
    the keyboard and the main window asks for attention; on Wayland, where a new window would
    take the keyboard, the dialog waits. When the user comes to the program (the dialog on X11;
    on Wayland they close the other program and the compositor gives the keyboard back), the
    dialog has the keyboard in its text box."""
    if desktop.label not in X_INPUT + NESTED:
        pytest.skip(f"{desktop.label}: no keys reach the compositor's Xwayland from outside it")
    launcher = desktop_launcher
    server.documents["/busy"] = BUSY_PAGE
    launcher.address_file.write_bytes(server.url("/busy").encode() + b"\r\n")
    stored = launcher.address_file.read_bytes()
    launcher.start()
    wait_for(lambda: launcher.document() is not None and launcher.document().name == "Busy", what="the page")
    wait_for(lambda: active(launcher, MAIN), what="the main window to have the keyboard")

    notes_file = tmp_path / "notes.txt"
    notes = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__), "notes_app.py"),
                              str(notes_file)], env=desktop.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        if desktop.label in X11:
            notes_window = wait_for(lambda: desktop.run("xdotool", "search", "--onlyvisible", "--pid",
                                                        str(notes.pid), "--name", "^Notes$", check=False).split(),
                                    what="the other program's window")[0]
            desktop.run("xdotool", "windowactivate", "--sync", notes_window)
        # On Wayland the new window has the keyboard.
        wait_for(lambda: not active(launcher, MAIN), what="the other program to have the keyboard")
        typed = "w0 "
        desktop.run("xdotool", "type", "--delay", "20", typed)
        wait_for(lambda: read(notes_file) == typed, what=f"the first words in the other program, "
                                                                f"not {read(notes_file)!r}")

        server.stop()
        started, word = time.monotonic(), 1
        while time.monotonic() - started < TYPING_SECONDS:
            chunk = f"w{word} "
            desktop.run("xdotool", "type", "--delay", "20", chunk)
            typed += chunk
            word += 1
        desktop.run("xdotool", "key", "Return")

        wait_for(lambda: read(notes_file) == typed + "\n[Enter]",
                 what=f"every key in the other program: {typed!r}, not {read(notes_file)!r}")
        assert launcher.address_file.read_bytes() == stored, "the keys must not reach the address file"
        wait_for(lambda: main_window_bar(launcher), what="the bar to tell of the failure")
        assert not active(launcher, MAIN) and not active(launcher, DIALOG)
        if desktop.label in X11:
            dialog, main = launcher.wait_window(DIALOG), launcher.wait_window(MAIN)
            assert "urgency" in desktop.run("xprop", "-id", str(main), "WM_HINTS"), "the main window asks for the user"
            order = stacking(desktop)
            assert order.index(int(notes_window)) > order.index(main), f"the main window was raised: {order}"
            desktop.run("xdotool", "windowactivate", "--sync", str(dialog))
        else:
            assert not showing(launcher, DIALOG), "the dialog waits for the user"
            if desktop.label == "sway":
                # The one of these compositors that tells which windows want the user.
                assert sway_urgent(desktop, launcher.process.pid), "the main window asks for the user"
            notes.terminate()
            notes.wait(timeout=5)

        wait_for(lambda: showing(launcher, DIALOG) and active(launcher, DIALOG), what="the dialog with the keyboard")
        wait_for(lambda: launcher.control(DIALOG, "Text1").getState().contains(pyatspi.STATE_FOCUSED),
                 what="the keyboard in the text box")
        assert launcher.text_of(DIALOG, "Text1") == server.url("/busy")
        if desktop.label in X11:
            # Now that the user is here, the dialog belongs to the main window again.
            wait_for(lambda: f"window id # {hex(main)}" in desktop.run("xprop", "-id", str(dialog), "WM_TRANSIENT_FOR"),
                     what="the dialog to be transient for the main window")
        desktop.run("xdotool", "type", "--delay", "20", "zz")
        wait_for(lambda: "zz" in launcher.text_of(DIALOG, "Text1"), what="the keys in the text box")
        assert launcher.address_file.read_bytes() == stored
        desktop.screenshot(tmp_path / f"came-back-{desktop.label}.png")
    finally:
        if notes.poll() is None:
            notes.terminate()
            notes.wait(timeout=5)


def sway_urgent(desktop, pid):
    """Whether sway marks a window of the process as wanting the user."""
    import json

    def views(node):
        yield node
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            yield from views(child)
    return any(view.get("pid") == pid and view.get("urgent") for view in
               views(json.loads(desktop.swaymsg_tree())))


def read(path):
    return path.read_text() if path.exists() else None



def changed_box(desktop, before, after):
    """x, y, width and height of the pixels that differ between two screenshots, or None."""
    text = desktop.run("convert", str(before), str(after), "-compose", "difference", "-composite",
                       "-fuzz", "2%", "-trim", "info:")
    found = re.search(r" (\d+)x(\d+) \d+x\d+\+(\d+)\+(\d+) ", text)
    if not found or found.group(1) == "1" and found.group(2) == "1":
        return None
    width, height, x, y = (int(v) for v in found.groups())
    return x, y, width, height


def overlap(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    return ax < bx + bw and bx < ax + aw and ay < by + bh and by < ay + ah


def test_the_dialog_after_a_failure_leaves_the_bar_readable(desktop, desktop_launcher, tmp_path):
    """Where the dialog lies on the screen is read from two pictures of it: what changes when
    its text box's text changes lies inside it, at the text box's place in the dialog, which the
    accessibility tree reports (relative to each window on Wayland, where the main window is
    maximized and so starts at the screen's corner). The failure is one the program does not
    retry, so the bar stands still between the two."""
    if desktop.label not in NESTED + X_INPUT:
        pytest.skip(f"{desktop.label}: its screen is not one the tests can take a picture of")
    if desktop.label == "weston":
        pytest.skip("weston: its shell puts a new window at a random place, whatever its parent, "
                    "so no program can keep its dialog off any part of its window there")
    launcher = desktop_launcher
    launcher.address_file.write_bytes(f"127.0.0.1:{closed_port()}/\r\n".encode())
    launcher.start()
    wait_for(lambda: showing(launcher, MAIN) and showing(launcher, DIALOG), what="the dialog after the failure")
    wait_for(lambda: main_window_bar(launcher), what="the bar")
    bar = extents(find_node(launcher.frame(MAIN), lambda n: n.getRoleName() == "alert"))
    main = extents(launcher.frame(MAIN))
    frame, entry = extents(launcher.frame(DIALOG)), extents(launcher.control(DIALOG, "Text1"))
    time.sleep(1)  # the compositor's placement and its last frame drawn
    before, after = tmp_path / f"dialog-{desktop.label}.png", tmp_path / f"dialog-changed-{desktop.label}.png"
    desktop.screenshot(before)
    type_address(launcher, "W" * 30)
    time.sleep(1)
    desktop.screenshot(after)

    changed = changed_box(desktop, before, after)
    assert changed is not None, "the text box's change is not on the screen"
    # The text starts a few pixels into the text box; the dialog lies that much further up left.
    x, y = changed[0] - (entry[0] - frame[0]), changed[1] - (entry[1] - frame[1])
    dialog = (x, y, frame[2], frame[3])
    if desktop.label in X11:
        bar = (bar[0], bar[1], bar[2], bar[3])
    else:
        bar = (bar[0] - main[0], bar[1] - main[1], bar[2], bar[3])
    assert not overlap(changed, bar), f"the text box's text at {changed} lies on the bar at {bar}"
    assert not overlap(dialog, bar), f"the dialog at about {dialog} covers the bar at {bar}"



def test_an_absolute_wayland_display_opens_the_page(desktop, desktop_launcher, server):
    """WAYLAND_DISPLAY may name the compositor's socket by its full path."""
    if desktop.label not in NESTED:
        pytest.skip(f"{desktop.label}: not a Wayland desktop")
    launcher = desktop_launcher
    launcher.env["WAYLAND_DISPLAY"] = os.path.join(desktop.runtime, desktop.socket_name)
    launcher.address_file.write_bytes(server.url("/absolute").encode() + b"\r\n")
    launcher.start()
    wait_for(lambda: launcher.exited() or launcher.document() is not None and
             launcher.document().name == "Tovel test page", timeout=30, what="the page")
    assert not launcher.exited(), launcher.log.read_text(errors="replace")


# A window manager that offers Minimize on every window whatever its functions say; the dialog
# comes back at once there (see the minimized-dialog test).
MINIMIZE_ALWAYS_OFFERED = ("openbox",)


def test_the_dialog_offers_no_minimize_or_resize(desktop, desktop_launcher):
    """What the window manager offers on the dialog's title bar and menu."""
    if desktop.label not in X11:
        pytest.skip(f"{desktop.label}: on Wayland no other program reads what a window offers")
    launcher = desktop_launcher
    launcher.address_file.write_bytes(f"http://127.0.0.1:{closed_port()}/\r\n".encode())
    launcher.start()
    dialog = launcher.wait_window(DIALOG)
    offered = lambda: set(re.findall(r"_NET_WM_ACTION_(\w+)",  # noqa: E731
                                     desktop.run("xprop", "-id", str(dialog), "_NET_WM_ALLOWED_ACTIONS")))
    wait_for(lambda: {"MOVE", "CLOSE"} <= offered(), what=f"moving and closing offered, not only {offered()}")
    refused = {"MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE"}
    if desktop.label not in MINIMIZE_ALWAYS_OFFERED:
        refused.add("MINIMIZE")
    assert not offered() & refused, f"{desktop.label} offers {sorted(offered())}"

