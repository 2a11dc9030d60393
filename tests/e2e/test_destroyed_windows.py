"""Windows destroyed by another X client (xdotool windowclose) count as closed: the main
window's ends the program as its close box does, the dialog's counts as its close box."""

import os
import time

from harness import closed_port, find_node, wait_for
from test_recovery import press, replace_text_by_keyboard

MAIN = "Tovel (Lokal)"
DIALOG = "Set Server"


def find(node, role, name):
    return find_node(node, lambda n: n.getRoleName() == role and (name is None or n.name == name))


def test_the_main_window_destroyed_from_outside_ends_the_program_and_every_process(launcher, server):
    launcher.address_file.write_bytes(server.url("/").encode() + b"\r\n")
    launcher.start()
    main = launcher.wait_window(MAIN)
    wait_for(lambda: launcher.document() is not None and launcher.document().name == "Tovel test page",
             what="the page")
    tree = launcher.tree()
    assert len(tree) > 1, "the engine's processes run below the program"

    launcher.display.run("xdotool", "windowclose", str(main))
    wait_for(launcher.exited, what="the program to end")
    assert launcher.process.returncode == 0
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline and any(os.path.exists(f"/proc/{pid}") for pid in tree):
        time.sleep(0.1)
    assert [pid for pid in tree if os.path.exists(f"/proc/{pid}")] == [], "no process left behind"


def test_the_dialog_destroyed_from_outside_counts_as_its_close_box(launcher, server):
    stored = f"http://127.0.0.1:{closed_port()}/app"
    launcher.address_file.write_bytes(stored.encode() + b"\r\n")
    launcher.start()
    main = launcher.wait_window(MAIN)
    first = launcher.wait_window(DIALOG)
    wait_for(lambda: launcher.control(DIALOG, "Text1") is not None, what="the text box")

    launcher.display.run("xdotool", "windowclose", str(first))
    # As after its close box: the dialog is gone and the program goes on trying in the background.
    wait_for(lambda: not launcher.windows(DIALOG, visible_only=False), what="the dialog to go")
    wait_for(lambda: find(launcher.application(), "alert", None) is not None, what="the message bar")
    assert not launcher.exited()

    # "Set Server…" brings a whole new dialog that takes the address typed into it.
    launcher.context_command(main, "Set Server\u2026")
    dialog = launcher.wait_window(DIALOG)
    address = server.url("/recovered")
    replace_text_by_keyboard(launcher, dialog, address)
    press(launcher, "OKButton")
    wait_for(lambda: "/recovered" in server.seen(), what="the typed address to load")
    assert launcher.address_file.read_bytes() == address.encode() + b"\r\n"
    assert not launcher.exited()
