"""A server that is down, hung or comes back, on the real program: the message bar says why,
the program asks the server in the background and opens the page again by itself, and a failure
never takes the keyboard from another program."""

import os
import socket
import time

import pyatspi
import pytest

from harness import closed_port, find_node, other_program, wait_for

MAIN = "Tovel (Lokal)"
DIALOG = "Set Server"
PROBE_AGENT = "(is the server back?)"


def bar(launcher):
    """The main window's message bar as a screen reader meets it: an alert named by its
    sentence, or None while it is hidden."""
    frame = launcher.frame(MAIN)
    node = find_node(frame, lambda n: n.getRoleName() == "alert") if frame else None
    if node is None or not node.getState().contains(pyatspi.STATE_SHOWING):
        return None
    return node


def bar_says(launcher, words):
    node = bar(launcher)
    return node is not None and words in node.name


def view_requests(server, path):
    """Requests for the path that came from the view, not from the program's probes."""
    return [h for h in server.headers_of(path) if PROBE_AGENT not in h.get("User-Agent", "")]


def _read(path):
    return path.read_text() if path.exists() else None


def stamp(path):
    info = os.stat(path)
    return path.read_bytes(), info.st_ino, info.st_mtime_ns


def test_a_server_that_accepts_and_never_answers_brings_the_dialog_and_says_why(launcher):
    hung = socket.socket()
    hung.bind(("127.0.0.1", 0))
    hung.listen(8)
    try:
        address = f"http://127.0.0.1:{hung.getsockname()[1]}/app"
        launcher.address_file.write_bytes(address.encode() + b"\r\n")
        launcher.start()
        launcher.wait_window(MAIN)
        # The program gives up after 20 s; the bound leaves room for a busy machine.
        launcher.wait_window(DIALOG, timeout=60)
        wait_for(lambda: bar_says(launcher, f"Cannot reach {address}: the server did not answer within 20 seconds."),
                 what="the bar to say the server did not answer")
        assert launcher.text_of(DIALOG, "Text1") == address
    finally:
        hung.close()


# The engine reports the failed page as http://127.0.0.1:PORT/orders/7 however the stored
# address writes the server: it is the same server either way.
@pytest.mark.parametrize("written", ["127.0.0.1", "127.1"])
def test_a_server_back_on_the_same_port_brings_the_failed_page_back_by_itself(launcher, server, written):
    # The start page moves on to an order by itself, as a click on a link would.
    server.documents["/start"] = ("<!DOCTYPE html><html><head><title>Start</title></head><body>"
                                  "<script>setTimeout(() => location.href = '/orders/7', 1500)</script></body></html>")
    server.pages["/orders/7"] = "Order 7"
    launcher.address_file.write_bytes(f"http://{written}:{server.port}/start".encode() + b"\r\n")
    before = stamp(launcher.address_file)
    launcher.start()
    wait_for(lambda: "/start" in server.seen(), what="the start page")
    server.stop()
    launcher.wait_window(DIALOG, timeout=30)
    wait_for(lambda: bar_says(launcher, "the server refused the connection"), what="the bar with its reason")

    server.start()
    wait_for(lambda: view_requests(server, "/orders/7"), timeout=40, what="the failed page asked for again")
    wait_for(lambda: launcher.document() is not None and launcher.document().name == "Order 7",
             what="the failed page in the main window")
    wait_for(lambda: not launcher.windows(DIALOG, visible_only=False), what="the dialog to close")
    wait_for(lambda: bar(launcher) is None, what="the bar to go away")
    assert "/start" not in server.seen()[server.seen().index("/orders/7"):], "the start page was opened instead"
    assert stamp(launcher.address_file) == before, "the address file must not be touched"
    assert not launcher.exited()


def test_an_address_without_http_typed_after_a_failure_brings_the_dialog_back_and_says_why(launcher, server):
    launcher.address_file.write_bytes(f"http://127.0.0.1:{closed_port()}/\r\n".encode())
    launcher.start()
    dialog = launcher.wait_window(DIALOG)
    typed = f"127.0.0.1:{server.port}/app"
    run = launcher.display.run
    run("xdotool", "windowactivate", "--sync", str(dialog))
    wait_for(lambda: launcher.control(DIALOG, "Text1").getState().contains(pyatspi.STATE_FOCUSED),
             what="the focus in the text box")
    run("xdotool", "key", "--clearmodifiers", "ctrl+a")
    run("xdotool", "type", "--delay", "10", typed)
    wait_for(lambda: launcher.text_of(DIALOG, "Text1") == typed, what="the typed address")
    run("xdotool", "key", "Return")

    wait_for(lambda: launcher.address_file.read_bytes() == typed.encode() + b"\r\n", what="the address stored")
    wait_for(lambda: bar_says(launcher, f"Cannot open {typed}: it needs to begin with http:// or https://"),
             what="the bar to name the reason")
    launcher.wait_window(DIALOG)
    wait_for(lambda: launcher.text_of(DIALOG, "Text1") == typed, what="the dialog prefilled from the file")


def test_a_failure_while_the_user_types_in_another_program_leaves_the_keyboard_there(launcher, server, tmp_path):
    server.documents["/soak"] = ("<!DOCTYPE html><html><head><title>Busy</title></head><body>"
                                 "<script>setTimeout(() => location.reload(), 300)</script></body></html>")
    address = server.url("/soak")
    launcher.address_file.write_bytes(address.encode() + b"\r\n")
    before = stamp(launcher.address_file)
    launcher.start()
    main = launcher.wait_window(MAIN)
    wait_for(lambda: launcher.document() is not None and launcher.document().name == "Busy", what="the page")

    notes_file = tmp_path / "notes.txt"
    with other_program(launcher.display, notes_file) as window:
        run = launcher.display.run
        run("xdotool", "windowactivate", "--sync", window)
        run("xdotool", "type", "--delay", "20", "first words ")
        server.stop()
        launcher.wait_window(DIALOG, timeout=30)
        run("xdotool", "type", "--delay", "20", "and more words")
        run("xdotool", "key", "Return")

        wait_for(lambda: notes_file.exists() and notes_file.read_text() == "first words and more words\n[Enter]",
                 what=f"every keystroke in the other program (it holds {_read(notes_file)!r}, "
                      f"the dialog {launcher.text_of(DIALOG, 'Text1')!r})")
        assert stamp(launcher.address_file) == before, "the keystrokes must not reach the address file"
        assert launcher.text_of(DIALOG, "Text1") == address
        assert "urgency" in run("xprop", "-id", str(main), "WM_HINTS"), "the main window asks for attention"


# The engine gives up after 20 redirects (21 requests); each probe follows the server's
# redirects at most host::kMostProbeRedirects (10) times (11 requests). The schedule probes at
# 1, 3, 7 and 15 s after a failure.
ENGINE_LOOP_REQUESTS = 21
PROBE_LOOP_REQUESTS = 11
PROBES_IN_15_S = 4


def test_a_redirect_loop_is_told_once_and_does_not_churn(launcher, server):
    """A server that redirects to itself for ever: the bar says so, the dialog comes once and
    stays, and the probes do not take the redirect for the server's answer."""
    server.routes["/loop"] = lambda request: (302, {"Location": "/loop", "Cache-Control": "no-store"}, b"")
    address = server.url("/loop")
    launcher.address_file.write_bytes(address.encode() + b"\r\n")
    launcher.start()
    launcher.wait_window(MAIN)
    first = launcher.wait_window(DIALOG, timeout=30)
    dialogs = {str(first)}
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        dialogs.update(map(str, launcher.windows(DIALOG, visible_only=False)))
        time.sleep(0.1)
    requests = server.seen().count("/loop")
    launcher.display.screenshot(launcher.folder / "redirect-loop.png")
    print(f"in 15 s: {requests} requests for /loop, {len(dialogs)} Set Server window(s)")
    assert len(dialogs) == 1, f"the dialog was made anew: {sorted(map(str, dialogs))}"
    assert launcher.windows(DIALOG), "the dialog is up"
    assert bar_says(launcher, f"Cannot reach {address}: the server redirects in a loop."), bar(launcher).name
    assert requests <= ENGINE_LOOP_REQUESTS + (PROBES_IN_15_S + 1) * PROBE_LOOP_REQUESTS, requests
