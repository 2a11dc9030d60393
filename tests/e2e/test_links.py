"""Where links go in the real program: the server's pages inside, other sites to the default
browser and mailto: to the mail program (both a logging handler in the test's own XDG folders),
the page the user was on staying exactly as it was."""

import pathlib
import stat
import subprocess
import time

import pyatspi
import pytest

from harness import WebServer, find_node, page, start_at, wait_for

MAIN = "Tovel (Lokal)"
HANDLER = "rz-logging-handler.desktop"


@pytest.fixture
def other_site():
    """Another site: a server on another loopback address, which must never be asked by the view."""
    web = WebServer(host="127.0.0.2")
    yield web
    web.stop()


@pytest.fixture
def handled(launcher, tmp_path):
    """A program registered as the default browser and mail program; returns the file it writes
    each address it is started with into."""
    log = tmp_path / "handled.txt"
    script = tmp_path / "handler.sh"
    script.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{log}'\n")
    script.chmod(script.stat().st_mode | stat.S_IXUSR)
    applications = tmp_path / "data" / "applications"
    applications.mkdir(parents=True)
    (applications / HANDLER).write_text(
        "[Desktop Entry]\nType=Application\nName=Logging handler\nNoDisplay=true\n"
        f"Exec={script} %u\n"
        "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n")
    config = tmp_path / "config"
    config.mkdir(exist_ok=True)
    (config / "mimeapps.list").write_text(
        "[Default Applications]\n"
        + "".join(f"x-scheme-handler/{scheme}={HANDLER}\n" for scheme in ("http", "https", "mailto")))
    return log


def handed(log):
    return log.read_text().splitlines() if log.exists() else []


def node(launcher, role, name):
    return wait_for(lambda: find_node(launcher.document(), lambda n: n.getRoleName() == role and n.name == name),
                    what=f"the {role} {name!r}")


def click(launcher, window, target, button="1"):
    box = target.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    run = launcher.display.run
    run("xdotool", "windowactivate", "--sync", str(window))
    run("xdotool", "mousemove", str(box.x + min(box.width // 2, 20)), str(box.y + box.height // 2),
        "click", button)


def field_text(launcher):
    field = find_node(launcher.document(), lambda n: n.getRoleName() == "entry")
    text = field.queryText()
    return text.getText(0, text.characterCount)


def type_into_field(launcher, window, words):
    click(launcher, window, wait_for(lambda: find_node(launcher.document(), lambda n: n.getRoleName() == "entry"),
                                     what="the text field"))
    launcher.display.run("xdotool", "type", "--delay", "20", words)
    wait_for(lambda: field_text(launcher) == words, what="the typed words in the field")


def links_page(other_site):
    other = other_site.url("")
    return page("Order 7", f"""
<p><input id='note' value=''></p>
<p><a href='{other}/news?id=7'>Another site</a></p>
<p><a href='{other}/print?id=7' target='_blank'>Another site in a new window</a></p>
<p><button onclick="window.open('{other}/opened?id=7', 'w', 'width=400,height=300')">Open a window</button></p>
<p><button onclick="const w = window.open('', 'w2', 'width=400,height=300');
                    w.location.href = '{other}/later?id=7'">Open a window, then go</button></p>
<p><a href='mailto:ana@example.org?subject=Order%207'>Write to Ana</a></p>
<p><a href='tel:+4930123'>Call Ana</a></p>
<p><a href='/orders'>Orders</a></p>""")


def expect_page_as_it_was(launcher, server, other_site, typed):
    assert launcher.document().name == "Order 7"
    assert field_text(launcher) == typed, "what was typed is still there"
    assert server.seen().count("/") == 1, "the page was not loaded again"
    assert other_site.seen() == [], "the other site was never asked by the program"
    assert launcher.windows("Set Server") == []
    # A pop-up that had shown nothing before it was sent elsewhere closes itself.
    wait_for(lambda: len(launcher.display.run("xdotool", "search", "--onlyvisible", "--pid",
                                              str(launcher.process.pid), "--name", ".", check=False).split()) == 1,
             what="no pop-up window left")


@pytest.mark.parametrize("role, name, address", [
    ("link", "Another site", "/news?id=7"),
    ("link", "Another site in a new window", "/print?id=7"),
    ("push button", "Open a window", "/opened?id=7"),
    ("push button", "Open a window, then go", "/later?id=7"),
    ("link", "Write to Ana", "mailto:ana@example.org?subject=Order%207"),
], ids=["link", "target_blank", "window_open", "popup_then_elsewhere", "mailto"])
def test_a_link_elsewhere_reaches_the_desktop_and_the_page_stays(launcher, server, other_site, handled,
                                                                  role, name, address):
    if address.startswith("/"):
        address = other_site.url(address)
    server.documents["/"] = links_page(other_site).decode()
    window = start_at(launcher, server)
    wait_for(lambda: launcher.document() is not None and launcher.document().name == "Order 7",
             what="the page")
    type_into_field(launcher, window, "two pallets")

    click(launcher, window, node(launcher, role, name))
    wait_for(lambda: handed(handled) == [address], what=f"{address} handed to the desktop ({handed(handled)})")
    expect_page_as_it_was(launcher, server, other_site, "two pallets")


def test_an_address_no_program_opens_is_said_in_the_bar_and_the_page_stays(launcher, server, other_site,
                                                                         handled):
    server.documents["/"] = links_page(other_site).decode()
    window = start_at(launcher, server)
    wait_for(lambda: launcher.document() is not None and launcher.document().name == "Order 7",
             what="the page")
    type_into_field(launcher, window, "two pallets")
    click(launcher, window, node(launcher, "link", "Call Ana"))
    said = "No program on this computer opens tel:+4930123."
    wait_for(lambda: find_node(launcher.application(), lambda n: said in (n.name or "")),
             what="the bar to say no program opens it")
    launcher.display.screenshot(launcher.folder / "no-program.png")
    expect_page_as_it_was(launcher, server, other_site, "two pallets")
    assert handed(handled) == []


def test_links_within_the_server_and_a_sign_in_through_another_host_stay_inside(launcher, server, other_site,
                                                                               handled):
    """A link within the server, then a sign-in whose provider is another loopback host: the
    server redirects there and the provider back, all inside the program's window."""
    server.documents["/"] = links_page(other_site).decode()
    server.documents["/orders"] = page("Orders", "<p><a href='/signin'>Sign in</a></p>").decode()
    server.routes["/signin"] = lambda request: (
        302, {"Location": other_site.url("/authorize?client=tovel")}, b"")
    other_site.routes["/authorize"] = lambda request: (302, {"Location": server.url("/home?code=abc")}, b"")
    server.documents["/home"] = page("Signed in").decode()
    window = start_at(launcher, server)
    wait_for(lambda: launcher.document() is not None and launcher.document().name == "Order 7",
             what="the page")

    click(launcher, window, node(launcher, "link", "Orders"))
    wait_for(lambda: launcher.document().name == "Orders", what="the server's page inside")
    click(launcher, window, node(launcher, "link", "Sign in"))
    wait_for(lambda: launcher.document().name == "Signed in", what="the sign-in back on the server, inside")
    assert other_site.seen() == ["/authorize?client=tovel"]
    assert handed(handled) == []
    assert launcher.windows("Set Server") == []


def test_the_link_menu_opens_a_link_in_the_browser(launcher, server, other_site, handled):
    server.documents["/"] = links_page(other_site).decode()
    window = start_at(launcher, server)
    wait_for(lambda: launcher.document() is not None and launcher.document().name == "Order 7",
             what="the page")
    click(launcher, window, node(launcher, "link", "Orders"), button="3")

    def item(caption):
        return find_node(launcher.application(), lambda n: n.getRoleName() == "menu item" and n.name == caption)
    # The engine's own copy item keeps its name ("Copy Link Location" in this engine).
    wait_for(lambda: item("Open Link in Browser") and item("Copy Link Location"), what="the link's menu")
    launcher.display.screenshot(launcher.folder / "link-menu.png")
    item("Open Link in Browser").queryAction().doAction(0)
    wait_for(lambda: handed(handled) == [server.url("/orders")], what="the link handed to the browser")
    assert launcher.document().name == "Order 7"


# --- a file dropped on the page ------------------------------------------------------------------

DROP_PAGE = page("Order 7", """
<p><input id='note' value=''></p>
<div style='height:200px;background:#eee'>Nothing here takes files</div>
<div style='height:120px;background:#cdf' ondragover='event.preventDefault()'
     ondrop="event.preventDefault(); fetch('/dropped?' + event.dataTransfer.types.join(','))">
Drop a file here</div>""")


def drag(launcher, source_window, target, drops):
    """Drags the file from the helper's window onto the target point with the mouse, in steps,
    as a hand would, until the window under the pointer has taken the drop. Under Xvfb a drop
    let go with the mouse is now and then not taken; it is tried again, a few times."""
    run = launcher.display.run
    sx, sy, sw, sh = launcher.client_geometry(source_window)
    tx, ty = target

    def ends():
        return drops.read_text().split() if drops.exists() else []
    for attempt in range(4):
        before = len(ends())
        run("xdotool", "windowraise", str(source_window))
        run("xdotool", "mousemove", "--sync", str(sx + sw // 2), str(sy + sh // 2))
        run("xdotool", "mousedown", "1")
        for step in range(1, 21):
            x = sx + sw // 2 + (tx - sx - sw // 2) * step // 20
            y = sy + sh // 2 + (ty - sy - sh // 2) * step // 20
            run("xdotool", "mousemove", "--sync", str(x), str(y))
            time.sleep(0.03)
        time.sleep(0.3)
        run("xdotool", "mousemove", str(tx + 2), str(ty + 2))
        time.sleep(0.5)
        run("xdotool", "mouseup", "1")
        wait_for(lambda: len(ends()) > before, what="the drag to end")
        if ends()[-1] == "dropped":
            return
    raise AssertionError("no drop was taken in four tries")


def test_a_dropped_file_leaves_the_page_as_it_was_and_a_page_that_takes_it_gets_it(launcher, server, tmp_path):
    """Real drags from another program's window (xdotool moving the pointer): one onto an element
    whose own drop handler takes files (it gets the file), then one onto the rest of the page,
    which takes none: the engine takes the file to open it, and nothing happens (the page and
    what was typed stay)."""
    dropped = tmp_path / "report.txt"
    dropped.write_text("quarterly figures\n")
    server.documents["/"] = DROP_PAGE.decode()
    window = start_at(launcher, server)
    wait_for(lambda: launcher.document() is not None and launcher.document().name == "Order 7", what="the page")
    type_into_field(launcher, window, "two pallets")

    drops = tmp_path / "drops.txt"
    helper = subprocess.Popen(["/usr/bin/python3", str(pathlib.Path(__file__).with_name("drag_source.py")),
                               str(dropped), str(drops)], env=launcher.display.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        files = wait_for(lambda: launcher.display.run("xdotool", "search", "--onlyvisible", "--pid",
                                                      str(helper.pid), "--name", "^Files$", check=False).split(),
                         what="the window to drag from")[0]

        drag(launcher, files, text_point(launcher, "Drop a file here"), drops)
        # The page learns that a file list was dropped; the engine keeps the local path from it.
        wait_for(lambda: any(p.startswith("/dropped?") and "text/uri-list" in p for p in server.seen()),
                 what=f"the page's own drop handler to get the drop ({server.seen()})")
        drag(launcher, files, text_point(launcher, "Nothing here takes files"), drops)
        # The engine took the file to open it in the page's place; nothing is to happen now, so
        # there is nothing to wait for but time: long enough for the file to have replaced the
        # page, which it did at once before.
        time.sleep(3)
        assert launcher.document().name == "Order 7"
        assert field_text(launcher) == "two pallets"
        assert server.seen().count("/") == 1
        assert launcher.windows("Set Server") == []
    finally:
        helper.terminate()
        helper.wait(timeout=5)


def text_point(launcher, words):
    """A point on the page's text that holds the words."""
    found = wait_for(lambda: find_node(launcher.document(), lambda n: n.getRoleName() in ("section", "paragraph",
                                                                                           "static", "text")
                                       and words in (n.name or "") or words in _text(n)),
                     what=f"the text {words!r}")
    box = found.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x + 40, box.y + max(box.height // 2, 5)


def _text(n):
    try:
        text = n.queryText()
        return text.getText(0, text.characterCount)
    except Exception:  # noqa: BLE001 - a node without text
        return ""
