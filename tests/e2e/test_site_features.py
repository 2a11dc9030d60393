"""What the server's pages may do beyond showing themselves, in the real program: notifications
on the desktop, questions for the devices, finding text, a zoom level kept. Pages of any other
origin get none of it."""

import json
import os
import subprocess
import sys
import urllib.parse

import pyatspi
import pytest

from harness import WebServer, active_window, find_node, open_spelling_menu, other_program, start_at, wait_for

MAIN = "Tovel (Lokal)"
HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = sys.executable if sys.executable.startswith("/usr/bin/") else "/usr/bin/python3"


def reports(server, key):
    """The values the page reported for a key, through requests for /report?key=value."""
    found = []
    for path in server.seen():
        if path.startswith("/report?"):
            query = urllib.parse.parse_qs(path.partition("?")[2])
            found += query.get(key, [])
    return found


def window_class(launcher, window):
    text = launcher.display.run("xprop", "-id", str(window), "WM_CLASS")
    return text.split("=")[1].split(",")[0].strip().strip('"')


# --- notifications ------------------------------------------------------------------------------

NOTIFYING_PAGE = """<!DOCTYPE html><html><head><meta charset='utf-8'><title>Orders</title></head><body>
<h1>Orders</h1><a href='{elsewhere}'>The same page elsewhere</a>
<script>
fetch('/report?read=' + Notification.permission);
if (navigator.permissions)
  navigator.permissions.query({{ name: 'notifications' }}).then((status) => fetch('/report?query=' + status.state));
else
  fetch('/report?query=none');
const decided = Notification.permission === 'default' ? Notification.requestPermission()
                                                      : Promise.resolve(Notification.permission);
decided.then((permission) => {{
  fetch('/report?permission=' + permission);
  if (permission === 'granted') {{
    const note = new Notification('Order 7 is ready', {{ body: 'Table 4' }});
    note.onclick = () => {{ fetch('/report?clicked=order7'); note.close(); }};
  }}
}});
</script></body></html>"""


class NotificationService:
    def __init__(self, folder):
        self.log = folder / "notifications.jsonl"
        self.log.touch()
        self.process = subprocess.Popen([PYTHON, os.path.join(HERE, "notification_service.py"), str(self.log)],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        assert self.process.stdout.readline().strip() == "ready", "the notification service did not start"

    def calls(self, name):
        lines = self.log.read_text().splitlines()
        return [record for record in map(json.loads, lines) if record["call"] == name]

    def click(self, notification):
        subprocess.run(["dbus-send", "--session", "--type=method_call", "--print-reply",
                        "--dest=org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                        "org.rozidarude.TestNotifications.Invoke", f"uint32:{notification}", "string:default"],
                       check=True, capture_output=True)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=5)


@pytest.fixture
def notifications(tmp_path):
    service = NotificationService(tmp_path)
    yield service
    service.stop()


def via_redirect(web, target):
    """An address on web that redirects to target. A link the user clicks to another site opens
    in the desktop's browser; another origin's page reaches the view through a redirect."""
    web.routes["/to-elsewhere"] = lambda request: (302, {"Location": target}, b"")
    return web.url("/to-elsewhere")


@pytest.fixture
def other_server():
    web = WebServer()
    yield web
    web.stop()


def test_the_servers_notification_reaches_the_desktop_and_a_click_brings_the_window_forward(
        launcher, server, other_server, notifications, tmp_path):
    server.documents["/"] = NOTIFYING_PAGE.format(elsewhere=other_server.url("/"))
    main = start_at(launcher, server)
    wait_for(lambda: reports(server, "read"), what="the page to read its permission")
    assert reports(server, "read") == ["granted"], "granted without being asked for"
    wait_for(lambda: reports(server, "query"), what="the page's query of its permission")
    assert reports(server, "query") == ["granted"]

    shown = wait_for(lambda: notifications.calls("Notify"), what="the notification at the service")[0]
    assert shown["summary"] == "Order 7 is ready"
    assert shown["body"] == "Table 4"
    assert shown["app_name"] == MAIN
    # The desktop entry is the application id, which also names the windows to the desktop.
    assert shown["desktop_entry"] == window_class(launcher, main)
    assert shown["desktop_entry"].startswith("org.rozidarude.Launcher")
    assert shown["app_icon"] or shown["image_data"], "the program's icon goes with it"
    assert "default" in shown["actions"]

    # The user is in another program when the click comes.
    with other_program(launcher.display, tmp_path / "notes.txt") as other:
        launcher.display.run("xdotool", "windowactivate", "--sync", other)
        wait_for(lambda: active_window(launcher.display) == other, what="the other program to be active")

        notifications.click(shown["id"])
        wait_for(lambda: active_window(launcher.display) == str(main), what="the main window to come to the front")
        wait_for(lambda: reports(server, "clicked") == ["order7"], what="the page to hear of the click")
        # The page closes it after the click: it goes from the desktop too.
        wait_for(lambda: [call["id"] for call in notifications.calls("CloseNotification")] == [shown["id"]],
                 what="the notification to be closed at the service")


def test_the_same_page_from_another_origin_is_denied(launcher, server, other_server, notifications):
    server.documents["/"] = NOTIFYING_PAGE.format(elsewhere=via_redirect(server, other_server.url("/")))
    other_server.documents["/"] = NOTIFYING_PAGE.format(elsewhere=server.url("/"))
    start_at(launcher, server)
    wait_for(lambda: notifications.calls("Notify"), what="the server's own notification")

    link = wait_for(lambda: find_node(launcher.document(), lambda node: node.getRoleName() == "link"),
                    what="the link to the other origin")
    link.queryAction().doAction(0)
    wait_for(lambda: reports(other_server, "read"), what="the other origin's page to read its permission")
    assert reports(other_server, "read") == ["denied"]
    wait_for(lambda: reports(other_server, "query"), what="the other origin's query of its permission")
    assert reports(other_server, "query") == ["denied"]
    assert len(notifications.calls("Notify")) == 1, "nothing from the other origin reaches the desktop"


# --- the server's address written otherwise --------------------------------------------------

# A frame of another origin on the server's page: it reads its permission, asks, and tries anyway.
FRAME_PAGE = """<!DOCTYPE html><html><head><meta charset='utf-8'><title>Frame</title></head><body>
<script>
fetch('/report?read=' + Notification.permission);
Notification.requestPermission().then((permission) => {
  fetch('/report?permission=' + permission);
  const note = new Notification('From the frame');
  note.onshow = () => fetch('/report?shown=shown');
  note.onerror = () => fetch('/report?shown=error');
});
</script></body></html>"""


def named_on_loopback(tmp_path, *names):
    """A wrapper that starts the program in a mount namespace of its own whose /etc/hosts maps
    these names to 127.0.0.1; the machine's own file is left as it is."""
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"], capture_output=True)
    if probe.returncode != 0:
        pytest.skip("no private mount namespace here to name a server without touching the machine")
    hosts = tmp_path / "hosts"
    hosts.write_text(open("/etc/hosts").read() + "".join(f"127.0.0.1 {name}\n" for name in names))
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
            f"mount --bind '{hosts}' /etc/hosts && exec \"$0\""]


def test_the_server_written_as_127_1_reads_granted_and_notifies(launcher, server, notifications):
    """The engine makes http://127.0.0.1:PORT of http://127.1:PORT/: its pages are the server's."""
    server.documents["/"] = NOTIFYING_PAGE.format(elsewhere=server.url("/elsewhere"))
    launcher.address_file.write_bytes(f"http://127.1:{server.port}/".encode() + b"\r\n")
    launcher.start()
    wait_for(lambda: reports(server, "permission"), what="the page to read and ask for its permission")
    assert reports(server, "read") == ["granted"]
    assert reports(server, "permission") == ["granted"]
    shown = wait_for(lambda: notifications.calls("Notify"), what="the notification at the service")
    assert [call["summary"] for call in shown] == ["Order 7 is ready"]


def test_a_server_named_by_a_host_name_on_plain_http_reads_granted_and_notifies(
        launcher, server, other_server, notifications, tmp_path):
    """The usual intranet set-up: http://tovel:PORT/ is no secure context, yet its pages read
    "granted" and notify; a frame of another site on its page does neither."""
    wrapper = named_on_loopback(tmp_path, "tovel", "elsewhere")
    frame = f"http://elsewhere:{other_server.port}/frame"
    other_server.documents["/frame"] = FRAME_PAGE
    server.documents["/"] = NOTIFYING_PAGE.format(elsewhere=frame).replace(
        "</body>", f"<iframe src='{frame}'></iframe></body>")
    launcher.address_file.write_bytes(f"http://tovel:{server.port}/".encode() + b"\r\n")
    launcher.start(wrapper=wrapper)
    wait_for(lambda: reports(server, "permission"), what="the page to read and ask for its permission")
    assert reports(server, "read") == ["granted"]
    assert reports(server, "permission") == ["granted"]
    wait_for(lambda: reports(server, "query"), what="the page's query of its permission")
    assert reports(server, "query") == ["granted"]
    shown = wait_for(lambda: notifications.calls("Notify"), what="the notification at the service")
    assert [call["summary"] for call in shown] == ["Order 7 is ready"]

    wait_for(lambda: reports(other_server, "shown"), what="the frame's try to notify")
    assert reports(other_server, "read") == ["denied"]
    assert reports(other_server, "permission") == ["denied"]
    assert reports(other_server, "shown") == ["error"]
    assert [call["summary"] for call in notifications.calls("Notify")] == ["Order 7 is ready"]


# --- questions for the devices -----------------------------------------------------------------

LOCATING_PAGE = """<!DOCTYPE html><html><head><meta charset='utf-8'><title>Deliveries</title></head><body>
<h1>Deliveries</h1>
<script>
navigator.geolocation.getCurrentPosition(
  () => fetch('/report?location=found'),
  (error) => fetch('/report?location=' + (error.code === error.PERMISSION_DENIED ? 'refused' : 'allowed')),
  { timeout: 5000 });
</script></body></html>"""


def question_window(launcher):
    app = launcher.application()
    for index in range(app.childCount):
        child = app.getChildAtIndex(index)
        if child is not None and child.getRoleName() in ("alert", "dialog"):
            return child
    return None


@pytest.mark.parametrize("answer, seen", [("Allow", "allowed"), ("Block", "refused")])
def test_a_location_request_of_the_server_is_asked_once_and_the_answer_kept(launcher, server, answer, seen):
    server.documents["/"] = LOCATING_PAGE
    start_at(launcher, server)
    box = wait_for(lambda: question_window(launcher), what="the question")
    text = find_node(box, lambda node: node.getRoleName() == "label" and "asks to" in (node.name or ""))
    assert text.name == f"{server.url('/').rstrip('/')} asks to know your location."
    # The accessibility tree can show the question before its window is mapped.
    wait_for(lambda: launcher.windows("Permission Request"), what="the question titled for what it asks")
    assert reports(server, "location") == [], "the page waits for the answer"
    launcher.display.screenshot(launcher.folder / f"question-{answer}.png")
    button = find_node(box, lambda node: node.getRoleName() == "push button" and node.name == answer)
    button.queryAction().doAction(0)
    wait_for(lambda: reports(server, "location") == [seen], timeout=20, what=f"the page to be {seen}")
    kept = launcher.data_folder / "site-permissions"
    assert kept.read_text() == f"{server.url('/').rstrip('/')}\tlocation\t{answer.lower()}\n"

    launcher.stop()
    launcher.start()
    launcher.wait_window(MAIN)
    wait_for(lambda: reports(server, "location") == [seen, seen], timeout=20, what="the page to get the kept answer")
    assert question_window(launcher) is None, "no second question"


def test_a_location_request_from_another_origin_is_refused_without_a_question(launcher, server, other_server):
    server.documents["/"] = (f"<!DOCTYPE html><title>Home</title>"
                             f"<a href='{via_redirect(server, other_server.url('/'))}'>Elsewhere</a>")
    other_server.documents["/"] = LOCATING_PAGE
    start_at(launcher, server)
    link = wait_for(lambda: find_node(launcher.document(), lambda node: node.getRoleName() == "link"),
                    what="the link to the other origin")
    link.queryAction().doAction(0)
    wait_for(lambda: reports(other_server, "location"), what="the other origin's page to hear")
    assert reports(other_server, "location") == ["refused"]
    assert question_window(launcher) is None


def test_enter_on_the_question_blocks_and_site_permissions_shows_and_forgets_the_answer(launcher, server):
    """The question's default is Block, so Enter never grants; the kept answer is seen in "Site
    Permissions…" of the page's context menu, and forgotten there, after which the page is asked
    again."""
    server.documents["/"] = LOCATING_PAGE
    main = start_at(launcher, server)
    box = wait_for(lambda: question_window(launcher), what="the question")
    origin = server.url("/").rstrip("/")
    assert find_node(box, lambda node: node.getRoleName() == "label" and node.name == f"{origin} asks to know your location.")
    launcher.display.run("xdotool", "key", "Return")
    wait_for(lambda: reports(server, "location") == ["refused"], timeout=20, what="Enter to refuse")
    kept = launcher.data_folder / "site-permissions"
    assert kept.read_text() == f"{origin}\tlocation\tblock\n"

    launcher.context_command(main, "Site Permissions\u2026")
    shown = wait_for(lambda: question_window(launcher), what="the site's permissions")
    assert find_node(shown, lambda node: node.getRoleName() == "label" and node.name == f"Permissions of {origin}")
    assert find_node(shown, lambda node: node.getRoleName() == "label" and "know your location: blocked" in (node.name or ""))
    launcher.display.screenshot(launcher.folder / "site-permissions.png")
    forget = find_node(shown, lambda node: node.getRoleName() == "push button" and node.name == "Forget All")
    forget.queryAction().doAction(0)
    wait_for(lambda: kept.read_text() == "", what="the kept answer to be forgotten")
    wait_for(lambda: question_window(launcher) is None, what="the box to close")
    launcher.display.run("xdotool", "windowactivate", "--sync", str(main))
    launcher.display.run("xdotool", "key", "F5")
    wait_for(lambda: question_window(launcher), what="the question again after the reload")


CLIPBOARD_FRAME = """<!DOCTYPE html><html><head><meta charset='utf-8'><title>Widget</title></head>
<body style='margin:0;height:100vh'><p>Click to paste</p>
<script>
document.addEventListener('click', () => {
  navigator.clipboard.readText().then(
    (text) => fetch('/report?clipboard=read'),
    (error) => fetch('/report?clipboard=refused'));
});
fetch('/report?frame=' + encodeURIComponent(self.origin));
</script></body></html>"""


@pytest.mark.parametrize("frame_origin, seen", [("other", "refused"), ("same", "read")])
def test_a_frame_reads_the_clipboard_only_when_it_is_of_the_allowed_servers_origin(
        launcher, server, frame_origin, seen):
    """The server was allowed the clipboard; a frame filling its page asks for it after a click.
    A frame of another origin (another loopback address) is refused without a question; a frame
    of the server's own origin gets the kept answer."""
    framer = WebServer(host="127.0.0.2") if frame_origin == "other" else server
    try:
        framer.documents["/frame"] = CLIPBOARD_FRAME
        server.documents["/"] = ("<!DOCTYPE html><title>Orders</title><body style='margin:0'>"
                                 f"<iframe src='{framer.url('/frame')}' "
                                 "style='position:fixed;inset:0;width:100%;height:100%;border:0'></iframe>")
        launcher.data_folder.mkdir(parents=True)
        (launcher.data_folder / "site-permissions").write_text(
            f"{server.url('/').rstrip('/')}\tclipboard\tallow\n")
        main = start_at(launcher, server)
        wait_for(lambda: reports(framer, "frame"), what="the frame to load")
        x, y, width, height = launcher.client_geometry(main)
        run = launcher.display.run
        run("xdotool", "windowactivate", "--sync", str(main))
        # A click until the frame hears of one: the view may take a moment to take input.
        for _ in range(5):
            run("xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1")
            try:
                wait_for(lambda: reports(framer, "clipboard"), timeout=4, what="the frame to ask")
                break
            except AssertionError:
                pass
        wait_for(lambda: reports(framer, "clipboard"), what="the frame's answer")
        assert reports(framer, "clipboard") == [seen]
        assert question_window(launcher) is None, "nothing is asked"
    finally:
        if framer is not server:
            framer.stop()


def test_the_server_gets_its_kept_answer_again_once_a_frame_of_another_origin_is_gone(launcher, server):
    """While the server's page holds a frame of another origin, its own request is refused too;
    once the page removes that frame, the kept answer counts again (location; the clipboard's
    question holds up the page, so there a frame that went stays counted until the page goes)."""
    other = WebServer(host="127.0.0.2")
    try:
        other.documents["/frame"] = "<!DOCTYPE html><title>Widget</title><script>fetch('/report?frame=here')</script>"
        server.documents["/"] = f"""<!DOCTYPE html><html><head><meta charset='utf-8'><title>Orders</title></head>
<body><iframe id='widget' src='{other.url('/frame')}'></iframe><script>
// The engine keeps a refusal for the rest of the document's life, so the second question comes
// from a fresh frame of the server's own origin.
const ask = (name, where) => (where || window).navigator.geolocation.getCurrentPosition(
  () => fetch('/report?' + name + '=allowed'),
  (error) => fetch('/report?' + name + '=' + (error.code === error.PERMISSION_DENIED ? 'refused' : 'allowed')),
  {{ timeout: 5000 }});
document.getElementById('widget').onload = () => {{
  ask('with');
  setTimeout(() => {{
    document.getElementById('widget').remove();
    const own = document.body.appendChild(document.createElement('iframe'));
    setTimeout(() => ask('without', own.contentWindow), 500);
  }}, 1000);
}};
</script></body></html>"""
        launcher.data_folder.mkdir(parents=True)
        (launcher.data_folder / "site-permissions").write_text(f"{server.url('/').rstrip('/')}\tlocation\tallow\n")
        start_at(launcher, server)
        wait_for(lambda: reports(server, "with") and reports(server, "without"), timeout=30, what="both requests")
        assert reports(server, "with") == ["refused"]
        assert reports(server, "without") == ["allowed"]
        assert question_window(launcher) is None
    finally:
        other.stop()


# --- finding text ------------------------------------------------------------------------------

FINDING_PAGE = """<!DOCTYPE html><html><head><meta charset='utf-8'><title>{title}</title></head><body>
<h1>{title}</h1><p id='first'>Ships wait in the harbour at dawn.</p><p id='second'>The Harbour closes at dusk.</p>
<p><input id='note' value=''></p>{more}
<script>
document.addEventListener('keydown', (event) => {{
  fetch('/report?key=' + event.key + '&window=' + encodeURIComponent(document.title));
}});
// Where the engine's find puts the selection: the match it went to.
document.addEventListener('selectionchange', () => {{
  const node = getSelection().anchorNode;
  const at = node && node.parentElement ? node.parentElement.id : '';
  if (at) fetch('/report?at=' + at + '&window=' + encodeURIComponent(document.title));
}});
</script></body></html>"""


def showing(node):
    return node is not None and node.getState().contains(pyatspi.STATE_SHOWING)


def find_twice_and_close(launcher, server, title, page, window, shot):
    run = launcher.display.run

    def at():
        selections = [path for path in server.seen() if "at=" in path and urllib.parse.quote(page) in path]
        return urllib.parse.parse_qs(selections[-1].partition("?")[2])["at"][0] if selections else None

    def step(keys, expected):
        run("xdotool", "key", *keys)
        wait_for(lambda: at() == expected, what=f"{keys} to go to the {expected} match (at {at()!r})")

    run("xdotool", "windowactivate", "--sync", str(window))
    run("xdotool", "key", "ctrl+f")
    wait_for(lambda: showing(launcher.control(title, "FindBar")), what="the find bar")
    run("xdotool", "type", "--delay", "20", "harbour")
    wait_for(lambda: launcher.text_of(title, "FindMatches") == "2 matches",
             what=f"two matches (the bar says {launcher.text_of(title, 'FindMatches')!r})")
    wait_for(lambda: at() == "first", what=f"the first match selected (at {at()!r})")
    for keys, expected in [(["Return"], "second"), (["shift+Return"], "first"), (["F3"], "second"),
                           (["shift+F3"], "first"), (["shift+F3"], "second")]:
        step(keys, expected)
    assert launcher.text_of(title, "FindMatches") == "2 matches"
    launcher.display.screenshot(shot)
    run("xdotool", "key", "Escape")
    wait_for(lambda: not showing(launcher.control(title, "FindBar")), what="the find bar to close")
    # The keyboard is back in the page.
    assert not launcher.control(title, "FindText").getState().contains(pyatspi.STATE_FOCUSED)
    # The engine learns of the focus a moment after the view takes it; a key typed within that
    # moment goes nowhere, so it is typed again until the page has one.
    def key_reached_page():
        run("xdotool", "type", "k")
        return wait_for(lambda: any("key=k" in path and urllib.parse.quote(page) in path for path in server.seen()),
                        timeout=2, what="the key to reach the page")
    for attempt in range(4):
        try:
            key_reached_page()
            break
        except AssertionError:
            if attempt == 3:
                raise
    assert launcher.text_of(title, "FindText") == "harbour", "no key went to the closed bar"


def test_ctrl_f_counts_the_matches_and_escape_closes_the_bar(launcher, server):
    server.documents["/"] = FINDING_PAGE.format(
        title="Ship log", more="<a href='/popup' target='_blank'>Open the log</a>")
    server.documents["/popup"] = FINDING_PAGE.format(title="Ship pop-up", more="")
    main = start_at(launcher, server)
    wait_for(lambda: launcher.document() is not None and launcher.document().name == "Ship log", what="the page")
    find_twice_and_close(launcher, server, MAIN, "Ship log", main, launcher.folder / "find-main.png")

    link = wait_for(lambda: find_node(launcher.document(), lambda node: node.getRoleName() == "link"),
                    what="the link to the pop-up")
    link.queryAction().doAction(0)
    popup = launcher.wait_window("Ship pop-up")
    find_twice_and_close(launcher, server, "Ship pop-up", "Ship pop-up", popup, launcher.folder / "find-popup.png")


# --- zoom --------------------------------------------------------------------------------------

MEASURED_PAGE = """<!DOCTYPE html><html><head><meta charset='utf-8'><title>Measured</title></head><body>
<h1>Measured</h1><script>fetch('/report?width=' + innerWidth);</script></body></html>"""


def widths(server):
    return [int(width) for width in reports(server, "width")]


def reload_and_measure(launcher, server, window):
    count = len(widths(server))
    launcher.display.run("xdotool", "windowactivate", "--sync", str(window))
    launcher.display.run("xdotool", "key", "F5")
    return wait_for(lambda: widths(server)[count:], what="the page to measure itself again")[0]


def test_a_zoom_set_with_ctrl_plus_is_kept_after_a_restart_and_ctrl_0_resets_it(launcher, server):
    server.documents["/"] = MEASURED_PAGE
    window = start_at(launcher, server)
    plain = wait_for(lambda: widths(server), what="the page's width")[0]

    launcher.display.run("xdotool", "windowactivate", "--sync", str(window))
    launcher.display.run("xdotool", "key", "ctrl+plus")
    zoomed = reload_and_measure(launcher, server, window)
    # At a larger zoom the same window holds fewer CSS pixels.
    assert zoomed < plain * 0.95, (plain, zoomed)

    launcher.stop()
    launcher.start()
    window = launcher.wait_window(MAIN)
    wait_for(lambda: len(widths(server)) == 3, what="the page after the restart")
    assert widths(server)[2] == zoomed

    launcher.display.run("xdotool", "windowactivate", "--sync", str(window))
    launcher.display.run("xdotool", "key", "ctrl+0")
    assert reload_and_measure(launcher, server, window) == plain
    assert (launcher.data_folder / "zoom-levels").read_text() == ""


# --- spelling ----------------------------------------------------------------------------------

def test_a_misspelt_word_in_a_text_field_gets_suggestions_in_the_context_menu(launcher, server):
    open_spelling_menu(launcher, server)
    run = launcher.display.run
    wait_for(lambda: find_node(launcher.application(),
                               lambda node: node.getRoleName() == "menu item" and node.name == "spelling"),
             what="the suggestion 'spelling' in the context menu")
    launcher.display.screenshot(launcher.folder / "spelling.png")
    run("xdotool", "key", "Escape")


def test_an_address_stored_in_the_dialog_is_trusted_at_once(launcher, server, other_server, notifications):
    """The first run's address, then another one set through "Set Server…": each server's page
    reads "granted" in the run that stored it, and the server before it no longer does."""
    for web in (server, other_server):
        web.documents["/"] = NOTIFYING_PAGE.format(elsewhere=via_redirect(web, server.url("/")))
    run = launcher.display.run
    launcher.start()
    dialog = launcher.wait_window("Set Server")
    wait_for(lambda: launcher.control("Set Server", "Text1") is not None, what="the text box")
    run("xdotool", "windowactivate", "--sync", str(dialog))
    run("xdotool", "key", "--clearmodifiers", "ctrl+a")
    run("xdotool", "type", "--delay", "10", server.url("/"))
    run("xdotool", "key", "Return")
    wait_for(lambda: reports(server, "read"), what="the first server's page")
    assert reports(server, "read") == ["granted"]

    launcher.context_command(launcher.wait_window(MAIN), "Set Server\u2026")
    dialog = launcher.wait_window("Set Server")
    run("xdotool", "windowactivate", "--sync", str(dialog))
    run("xdotool", "key", "--clearmodifiers", "ctrl+a")
    run("xdotool", "type", "--delay", "10", other_server.url("/"))
    run("xdotool", "key", "Return")
    # The same host on another port: the same site, whose page would go on in the web process
    # that started before the change.
    wait_for(lambda: reports(other_server, "read"), what="the second server's page")
    assert reports(other_server, "read") == ["granted"]
    wait_for(lambda: len(notifications.calls("Notify")) == 2, what="the second server's notification")
    assert question_window(launcher) is None

    # Back to the first server by its link: no longer the stored one.
    link = wait_for(lambda: find_node(launcher.document(), lambda node: node.getRoleName() == "link"),
                    what="the link back")
    link.queryAction().doAction(0)
    wait_for(lambda: len(reports(server, "permission")) == 2, what="the first server's page again")
    assert reports(server, "read")[1] == "denied"
    assert reports(server, "permission")[1] == "denied"
    assert len(notifications.calls("Notify")) == 2
