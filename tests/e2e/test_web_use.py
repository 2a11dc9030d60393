"""Everyday use of the pages in the real program: staying logged in, downloads, pop-up windows,
reload, "Set Server…" at any time, a crashed web content process and HTTP sign-in."""

import os
import signal
import threading

from harness import descendants, find_node, page, process_name, sign_in_route, sign_in_through_prompt, start_at, wait_for

MAIN = "Tovel (Lokal)"
DIALOG = "Set Server"


def loaded(launcher, title):
    return wait_for(lambda: launcher.document() is not None and launcher.document().name == title,
                    what=f"the page {title!r} in the main window")


def find(node, role, name):
    return find_node(node, lambda candidate: candidate.getRoleName() == role and candidate.name == name)


def save_as(launcher, target):
    """Answers the save dialog of a download with a full path typed into its name field."""
    chooser = launcher.wait_window("Save File")
    target.parent.mkdir()
    run = launcher.display.run
    run("xdotool", "windowactivate", "--sync", str(chooser))
    run("xdotool", "key", "ctrl+a")
    run("xdotool", "type", str(target))
    run("xdotool", "key", "Return")


def follow_link(launcher, name):
    link = wait_for(lambda: find(launcher.document(), "link", name), what=f"the link {name!r}")
    link.queryAction().doAction(0)


def close_by_window_manager(launcher, window):
    launcher.display.run("xdotool", "windowactivate", "--sync", str(window))
    launcher.display.run("xdotool", "key", "alt+F4")
    wait_for(launcher.exited, what="the program to end after its window was closed")


def test_a_cookie_set_by_the_server_is_sent_again_after_a_restart(launcher, server):
    def home(request):
        if "session=" in request.headers.get("Cookie", ""):
            return 200, {}, page("Welcome back")
        return 200, {"Set-Cookie": "session=s3cret; Max-Age=86400; Path=/"}, page("Logged in")
    server.routes["/"] = home

    window = start_at(launcher, server)
    loaded(launcher, "Logged in")
    close_by_window_manager(launcher, window)
    assert launcher.process.returncode == 0

    launcher.start()
    launcher.wait_window(MAIN)
    loaded(launcher, "Welcome back")
    assert "session=s3cret" in server.headers_of("/")[-1].get("Cookie", "")


def test_a_download_is_saved_under_the_chosen_name_with_the_exact_bytes(launcher, server, tmp_path):
    content = os.urandom(300_000)
    server.routes["/"] = lambda request: (200, {}, page("Reports", "<a href='/report.bin'>Get the report</a>"))
    server.routes["/report.bin"] = lambda request: (
        200, {"Content-Type": "application/octet-stream",
              "Content-Disposition": 'attachment; filename="report.bin"'}, content)
    start_at(launcher, server)
    loaded(launcher, "Reports")
    follow_link(launcher, "Get the report")

    target = tmp_path / "saved" / "quarterly.bin"
    save_as(launcher, target)

    wait_for(target.exists, what="the saved file")
    assert target.read_bytes() == content
    assert sorted(p.name for p in target.parent.iterdir()) == ["quarterly.bin"], "no partial file left behind"
    assert launcher.windows(DIALOG) == [], "a download is not a failed navigation"


def question(launcher, text):
    return find_node(launcher.application(), lambda node: node.getRoleName() == "label" and node.name == text)


def test_closing_during_a_download_asks_first_and_cancel_lets_it_finish(launcher, server, tmp_path):
    content = os.urandom(400_000)
    release = threading.Event()

    def slow(request):
        def parts():
            yield content[:100_000]
            release.wait(60)
            yield content[100_000:]
        return 200, {"Content-Type": "application/octet-stream", "Content-Length": str(len(content)),
                     "Content-Disposition": 'attachment; filename="report.bin"'}, parts()
    server.routes["/"] = lambda request: (200, {}, page("Reports", "<a href='/report.bin'>Get the report</a>"))
    server.routes["/report.bin"] = slow
    window = start_at(launcher, server)
    loaded(launcher, "Reports")
    follow_link(launcher, "Get the report")
    target = tmp_path / "saved" / "quarterly.bin"
    try:
        save_as(launcher, target)
        wait_for(lambda: find_node(launcher.application(), lambda node: node.getRoleName() == "status bar"
                                   and node.name.startswith("Downloading quarterly.bin: ")),
                 what="the download's name and progress in the window")

        run = launcher.display.run
        run("xdotool", "windowactivate", "--sync", str(window))
        run("xdotool", "key", "alt+F4")
        asked = "Quit and stop downloading quarterly.bin?"
        wait_for(lambda: question(launcher, asked), what="the question before quitting")
        assert launcher.windows("Quit?"), "the question is titled for what it asks"
        run("xdotool", "key", "Return")  # the default answer: Cancel
        wait_for(lambda: question(launcher, asked) is None, what="the question to go")
        assert not launcher.exited()
    finally:
        release.set()

    wait_for(target.exists, what="the saved file")
    assert target.read_bytes() == content
    wait_for(lambda: find(launcher.application(), "status bar", "Saved quarterly.bin (400.0\xa0kB)"),
             what="the finished download in the window")
    assert find(launcher.application(), "push button", "Show in Folder") is not None
    # Nothing runs any more: closing asks nothing.
    close_by_window_manager(launcher, window)
    assert launcher.process.returncode == 0


def test_a_failed_download_leaves_nothing_behind_and_is_told(launcher, server, tmp_path):
    server.routes["/"] = lambda request: (200, {}, page("Reports", "<a href='/broken.bin'>Get the report</a>"))
    # The connection closes long before the promised length.
    server.routes["/broken.bin"] = lambda request: (
        200, {"Content-Type": "application/octet-stream", "Content-Length": "5000000",
              "Content-Disposition": 'attachment; filename="broken.bin"'}, b"x" * 1000)
    start_at(launcher, server)
    loaded(launcher, "Reports")
    follow_link(launcher, "Get the report")

    target = tmp_path / "saved" / "broken.bin"
    save_as(launcher, target)

    wait_for(lambda: find_node(launcher.application(), lambda node: (node.name or "").startswith("The download of broken.bin failed.")),
             what="the message about the failed download")
    assert list(target.parent.iterdir()) == [], "nothing left behind"
    assert not launcher.exited()


def test_a_link_with_a_target_opens_a_window_that_shares_the_session(launcher, server):
    server.routes["/"] = lambda request: (
        200, {"Set-Cookie": "session=shared; Path=/"}, page("Opener", "<a href='/popup' target='_blank'>Open it</a>"))
    server.routes["/popup"] = lambda request: (200, {}, page("Pop-up page"))
    start_at(launcher, server)
    loaded(launcher, "Opener")
    follow_link(launcher, "Open it")

    launcher.wait_window("Pop-up page")
    assert "session=shared" in server.headers_of("/popup")[0].get("Cookie", "")
    assert launcher.windows(MAIN), "the main window stays"


def test_f5_reloads_the_page(launcher, server):
    window = start_at(launcher, server)
    loaded(launcher, "Tovel test page")
    launcher.display.run("xdotool", "windowactivate", "--sync", str(window))
    launcher.display.run("xdotool", "key", "F5")
    wait_for(lambda: server.seen().count("/") == 2, what="a second request for the page")


def test_set_server_from_the_context_menu_keeps_the_page(launcher, server):
    window = start_at(launcher, server)
    loaded(launcher, "Tovel test page")
    launcher.context_command(window, "Set Server\u2026")

    launcher.wait_window(DIALOG)
    wait_for(lambda: launcher.control(DIALOG, "Text1") is not None, what="the text box")
    assert launcher.text_of(DIALOG, "Text1") == server.url("/")
    assert launcher.document().name == "Tovel test page", "the page stays"
    assert server.seen() == ["/"]


def test_a_killed_web_content_process_is_replaced_and_the_page_loaded_again(launcher, server):
    start_at(launcher, server)
    loaded(launcher, "Tovel test page")
    web = [pid for pid in descendants(launcher.process.pid) if process_name(pid).startswith("WebKitWebProces")]
    assert web, "a web content process"
    for pid in web:
        os.kill(pid, signal.SIGKILL)
    wait_for(lambda: server.seen().count("/") == 2, what="the page to be requested again")
    loaded(launcher, "Tovel test page")
    assert not launcher.exited()
    # What was typed into the page could not be kept; the bar says so.
    wait_for(lambda: find_node(launcher.frame(MAIN), lambda n: n.getRoleName() == "alert"
                               and "stopped unexpectedly" in n.name), what="the bar to say the page was lost")


def test_http_sign_in_accepts_credentials(launcher, server):
    route = sign_in_route("anna", "pa55word")
    expected = route.expected
    server.routes["/secure"] = route

    window = start_at(launcher, server, "/secure")
    sign_in_through_prompt(launcher, window, server, "/secure", "anna", "pa55word", expected)
    loaded(launcher, "Signed in")
