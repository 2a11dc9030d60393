"""What the user types into the application's pages survives the server's trouble and a closing
window, on the real program: a form sent while the server is down comes back filled in, Back
never shows a blank page, a slow page is awaited while its server answers, a download, a 204 or
a sign-in prompt never trips the watch, and a page with unsaved changes is asked before closing."""

import threading
import time

import pyatspi

from harness import find_node, page, sign_in_route, start_at, wait_for

MAIN = "Tovel (Lokal)"
DIALOG = "Set Server"
PROBE_AGENT = "(is the server back?)"
TYPED = "12 crates of pears"

FORM = ("<!DOCTYPE html><html><head><meta charset='utf-8'><title>Order form</title></head><body>"
        "<form method='post' action='/save'><input name='order' aria-label='Order' autofocus>"
        "<button>Save</button></form><p><a href='{link}'>Elsewhere</a></p>{extra}</body></html>")


def order_form(link="/elsewhere", extra=""):
    return FORM.format(link=link, extra=extra)


def shown(launcher, title):
    document = launcher.document()
    return document is not None and document.name == title and not launcher.page_covered()


def field_text(launcher):
    field = find_node(launcher.document(), lambda node: node.getRoleName() in ("entry", "text")
                      and node.name == "Order")
    if field is None:
        return None
    text = field.queryText()
    return text.getText(0, text.characterCount)


def type_order(launcher, window):
    run = launcher.display.run
    wait_for(lambda: shown(launcher, "Order form"), what="the order form")
    run("xdotool", "windowactivate", "--sync", str(window))
    # The field has the focus on its own; a click makes sure the page has it too.
    field = wait_for(lambda: find_node(launcher.document(), lambda node: node.getRoleName() in ("entry", "text")
                                       and node.name == "Order"), what="the order field")
    x, y = field.queryComponent().getPosition(pyatspi.DESKTOP_COORDS)
    run("xdotool", "mousemove", str(x + 5), str(y + 5), "click", "1")
    run("xdotool", "type", "--delay", "20", TYPED)
    wait_for(lambda: field_text(launcher) == TYPED, what="the typed order in the field")


def bar_text(launcher):
    frame = launcher.frame(MAIN)
    node = find_node(frame, lambda n: n.getRoleName() == "alert") if frame else None
    if node is None or not node.getState().contains(pyatspi.STATE_SHOWING):
        return None
    return node.name


def view_requests(server, path):
    return [h for h in server.headers_of(path) if PROBE_AGENT not in h.get("User-Agent", "")]


def dialog_open(launcher):
    return bool(launcher.windows(DIALOG, visible_only=False))


def test_a_form_sent_while_the_server_is_down_is_shown_again_filled_in_once_it_is_back(launcher, server,
                                                                                        tmp_path):
    server.documents["/form"] = order_form()
    server.posts["/save"] = lambda request, body: (200, {}, page("Saved"))
    window = start_at(launcher, server, "/form")
    type_order(launcher, window)
    server.stop()
    launcher.display.run("xdotool", "key", "Return")  # sends the form
    launcher.wait_window(DIALOG, timeout=30)
    wait_for(lambda: launcher.page_covered(), what="the view covered")
    assert "the server refused the connection" in (bar_text(launcher) or "")

    server.start()
    back_at = time.monotonic()
    wait_for(lambda: shown(launcher, "Order form"), timeout=40, what="the form shown again")
    shown_after = time.monotonic() - back_at
    assert field_text(launcher) == TYPED, "the typed order is still in the form"
    wait_for(lambda: "form was not sent" in (bar_text(launcher) or ""), what="the bar to say the form was not sent")
    wait_for(lambda: not dialog_open(launcher), what="the untouched dialog to close")
    assert view_requests(server, "/save") == [], "nothing is sent again by the program"
    assert view_requests(server, "/form") == view_requests(server, "/form")[:1], "the form is not reloaded"
    launcher.display.screenshot(tmp_path / "form-kept.png")
    print(f"form shown again {shown_after:.1f} s after the server listened again")


def test_after_a_recovery_back_brings_the_page_the_user_left_filled_in_never_a_blank_page(launcher, server):
    server.documents["/form"] = order_form(link="/elsewhere")
    server.pages["/elsewhere"] = "Elsewhere"
    window = start_at(launcher, server, "/form")
    type_order(launcher, window)
    server.stop()
    link = wait_for(lambda: find_node(launcher.document(), lambda n: n.getRoleName() == "link"), what="the link")
    link.queryAction().doAction(0)
    launcher.wait_window(DIALOG, timeout=30)

    server.start()
    wait_for(lambda: shown(launcher, "Elsewhere"), timeout=40, what="the link's page once the server is back")
    launcher.display.run("xdotool", "windowactivate", "--sync", str(window))
    launcher.display.run("xdotool", "key", "alt+Left")
    wait_for(lambda: shown(launcher, "Order form"), what="Back to the form, not to a blank page")
    wait_for(lambda: field_text(launcher) == TYPED, what="the form as the user left it")


def test_a_page_that_takes_25_seconds_opens_and_the_bar_says_meanwhile_that_it_is_awaited(launcher, server):
    def report(request):
        time.sleep(25)
        return 200, {}, page("Quarterly report")
    server.routes["/report"] = report
    start_at(launcher, server, "/report")
    wait_for(lambda: "has not answered yet" in (bar_text(launcher) or ""), timeout=40,
             what="the bar to say the page has not answered yet")
    assert any(PROBE_AGENT in h.get("User-Agent", "") for h in server.headers_of("/report")) is False
    wait_for(lambda: shown(launcher, "Quarterly report"), timeout=40, what="the slow report")
    assert not dialog_open(launcher)
    wait_for(lambda: bar_text(launcher) is None, what="the bar to go")


def test_a_link_to_a_hung_server_is_named_and_reopened_as_the_links_target(launcher, server):
    hung = threading.Event()
    released = threading.Event()

    def held(title):
        def answer(request):
            if hung.is_set():
                released.wait(120)
            return 200, {}, page(title)
        return answer
    server.routes["/start"] = held("Start")
    server.routes["/target"] = held("Target")
    server.documents["/links"] = ("<!DOCTYPE html><html><head><title>Links</title></head><body>"
                                  "<a href='/target'>Target</a></body></html>")
    start_at(launcher, server, "/links")
    wait_for(lambda: shown(launcher, "Links"), what="the page with the link")
    launcher.address_file.write_bytes(server.url("/start").encode() + b"\r\n")  # the server's start page
    hung.set()
    link = wait_for(lambda: find_node(launcher.document(), lambda n: n.getRoleName() == "link"), what="the link")
    link.queryAction().doAction(0)
    target = server.url("/target")
    wait_for(lambda: f"{target} has not answered yet" in (bar_text(launcher) or ""), timeout=40,
             what="the bar to name the link's target")
    launcher.wait_window(DIALOG, timeout=40)
    wait_for(lambda: f"Cannot reach {target}: the server did not answer" in (bar_text(launcher) or ""),
             what="the failure named for the link's target")
    hung.clear()
    released.set()
    wait_for(lambda: shown(launcher, "Target"), timeout=60, what="the link's target opened once the server is back")


def _page_stays(launcher, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        assert not dialog_open(launcher), "no dialog"
        assert not launcher.page_covered(), "the page is not covered"
        time.sleep(1)
    assert field_text(launcher) == TYPED
    assert shown(launcher, "Order form")


def test_a_long_download_and_a_204_link_leave_the_page_and_its_typed_text_alone(launcher, server):
    def slow_file(request):
        def parts():
            for _ in range(35):
                yield b"x" * 1000
                time.sleep(1)
        return 200, {"Content-Type": "application/octet-stream", "Content-Length": "35000",
                     "Content-Disposition": "attachment; filename=big.bin"}, parts()
    server.routes["/big.bin"] = slow_file
    server.routes["/nothing"] = lambda request: (204, {}, b"")
    server.documents["/form"] = order_form(link="/nothing",
                                           extra="<p><a href='/big.bin'>Download</a></p>")
    window = start_at(launcher, server, "/form")
    type_order(launcher, window)
    links = wait_for(lambda: _links(launcher), what="the links")
    links["Elsewhere"].queryAction().doAction(0)  # answered with 204
    wait_for(lambda: "/nothing" in server.seen(), what="the 204 link asked")
    links["Download"].queryAction().doAction(0)
    wait_for(lambda: "/big.bin" in server.seen(), what="the download started")
    _page_stays(launcher, 30)


def _links(launcher):
    found = {}

    def visit(node, depth=0):
        if node is None or depth > 12:
            return
        if node.getRoleName() == "link":
            found[node.name] = node
        for index in range(node.childCount):
            visit(node.getChildAtIndex(index), depth + 1)
    visit(launcher.document())
    return found if {"Elsewhere", "Download"} <= set(found) else None


def test_a_sign_in_prompt_left_open_30_seconds_keeps_what_was_typed_and_signs_in(launcher, server):
    server.routes["/secure"] = sign_in_route("anna", "pa55word")
    window = start_at(launcher, server, "/secure")
    run = launcher.display.run
    time.sleep(3)  # the prompt shows when the refusal arrives
    run("xdotool", "windowactivate", "--sync", str(window))
    run("xdotool", "type", "anna")
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        assert not dialog_open(launcher), "the watch must not end the prompt"
        time.sleep(1)
    run("xdotool", "key", "Tab")
    run("xdotool", "type", "pa55word")
    run("xdotool", "key", "Return")
    wait_for(lambda: shown(launcher, "Signed in"), what="signed in with the name typed 30 s before")
    assert len(server.headers_of("/secure")) == 2, "asked once, answered once"


GUARD = ("<script>document.addEventListener('input', () => "
         "window.onbeforeunload = e => { e.preventDefault(); e.returnValue = ''; });</script>")


def _alt_f4(launcher, window):
    launcher.display.run("xdotool", "windowactivate", "--sync", str(window))
    launcher.display.run("xdotool", "key", "alt+F4")


def test_a_page_with_unsaved_changes_is_asked_before_the_close_box_closes_it(launcher, server, tmp_path):
    server.documents["/form"] = order_form(extra=GUARD)
    window = start_at(launcher, server, "/form")
    type_order(launcher, window)
    _alt_f4(launcher, window)
    time.sleep(2)
    launcher.display.screenshot(tmp_path / "leave-page.png")
    assert not launcher.exited(), "the page asks first"
    # The engine's question is drawn in the page, with Stay as its first button.
    launcher.display.run("xdotool", "key", "Escape")
    time.sleep(2)
    assert not launcher.exited()
    assert field_text(launcher) == TYPED, "staying keeps what was typed"

    _alt_f4(launcher, window)
    time.sleep(2)
    assert not launcher.exited(), "asked again"
    launcher.display.run("xdotool", "key", "Tab", "Return")
    wait_for(launcher.exited, what="the program to end once the user leaves the page")
    assert launcher.process.returncode == 0


def test_a_page_without_a_guard_closes_at_once(launcher, server):
    server.documents["/form"] = order_form()
    window = start_at(launcher, server, "/form")
    type_order(launcher, window)
    _alt_f4(launcher, window)
    wait_for(launcher.exited, what="the program to end")
    assert launcher.process.returncode == 0


def test_cancel_in_the_dialog_asks_a_guarded_page_before_the_program_ends(launcher, server):
    server.documents["/form"] = order_form(extra=GUARD)
    window = start_at(launcher, server, "/form")
    type_order(launcher, window)
    launcher.context_command(window, "Set Server\u2026")
    launcher.wait_window(DIALOG)
    cancel = wait_for(lambda: launcher.control(DIALOG, "CancelButton"), what="Cancel")
    cancel.queryAction().doAction(0)
    time.sleep(2)
    assert not launcher.exited(), "the page asks first"
    launcher.display.run("xdotool", "windowactivate", "--sync", str(window))
    launcher.display.run("xdotool", "key", "Tab", "Return")
    wait_for(launcher.exited, what="the program to end once the user leaves the page")
    assert launcher.process.returncode == 0


def test_a_pop_up_with_unsaved_changes_asks_before_its_close_box_closes_it(launcher, server):
    server.documents["/form"] = order_form()
    server.documents["/popup"] = ("<!DOCTYPE html><html><head><title>Note</title></head><body>"
                                  "<input aria-label='Note' autofocus>" + GUARD + "</body></html>")
    server.documents["/opener"] = ("<!DOCTYPE html><html><head><title>Opener</title></head><body>"
                                   "<a href='/popup' target='_blank'>Write a note</a></body></html>")
    start_at(launcher, server, "/opener")
    wait_for(lambda: shown(launcher, "Opener"), what="the opener")
    link = wait_for(lambda: find_node(launcher.document(), lambda n: n.getRoleName() == "link"), what="the link")
    link.queryAction().doAction(0)
    popup = launcher.wait_window("Note")
    run = launcher.display.run
    run("xdotool", "windowactivate", "--sync", str(popup))
    note = wait_for(lambda: find_node(launcher.document("Note"), lambda n: n.getRoleName() in ("entry", "text")),
                    what="the note field")
    x, y = note.queryComponent().getPosition(pyatspi.DESKTOP_COORDS)
    run("xdotool", "mousemove", str(x + 5), str(y + 5), "click", "1")
    run("xdotool", "type", "--delay", "20", "call back")
    time.sleep(1)
    run("xdotool", "key", "alt+F4")
    time.sleep(2)
    assert launcher.windows("Note"), "the pop-up's page asks first"
    run("xdotool", "key", "Escape")  # stays
    time.sleep(4)  # longer than the wait for an answer: the page did answer, by asking
    run("xdotool", "windowactivate", "--sync", str(popup))
    run("xdotool", "key", "alt+F4")
    time.sleep(2)
    assert launcher.windows("Note"), "asked again"
    run("xdotool", "key", "Tab", "Return")
    wait_for(lambda: not launcher.windows("Note", visible_only=False), what="the pop-up to close once left")
    assert not launcher.exited()
