"""Downloads and pop-up windows against pages that do what a careless or hostile page would: a
pop-up that closes itself while its download's save question is open, two downloads of one
name, the engine's network process killed under a download, a click that asks for 500 pop-ups,
and the questions and counts that must follow what actually happens."""

import os
import signal
import threading
import time

import pytest

from harness import extents, find_node, page, process_name, start_at, wait_for

MAIN = "Tovel (Lokal)"
QUIT_QUESTION = "A download is in progress. Quit anyway?"


def loaded(launcher, title):
    return wait_for(lambda: launcher.document() is not None and launcher.document().name == title,
                    what=f"the page {title!r} in the main window")


def find(node, role, name):
    return find_node(node, lambda candidate: candidate.getRoleName() == role and candidate.name == name)


def follow_link(launcher, name, title=MAIN):
    link = wait_for(lambda: find(launcher.document(title), "link", name), what=f"the link {name!r}")
    link.queryAction().doAction(0)


def save_as(launcher, target):
    """Answers a save question with a full path typed into its name field."""
    chooser = launcher.wait_window("Save File")
    target.parent.mkdir(exist_ok=True)
    run = launcher.display.run
    run("xdotool", "windowactivate", "--sync", str(chooser))
    run("xdotool", "key", "ctrl+a")
    run("xdotool", "type", str(target))
    run("xdotool", "key", "Return")
    wait_for(lambda: chooser not in launcher.windows("Save File"), what="the save question to go")


def row(launcher, text, title=MAIN, prefix=False):
    """A download's row in the window of this title, by what it says."""
    frame = launcher.frame(title)
    if frame is None:
        return None
    return find_node(frame, lambda node: node.getRoleName() == "status bar" and (
        node.name.startswith(text) if prefix else node.name == text))


def question(launcher, text):
    return find_node(launcher.application(), lambda node: node.getRoleName() == "label" and node.name == text)


def held_download(content, name):
    """A route that sends the headers and the first part of content at once and the rest when
    released, and the event that releases it."""
    release = threading.Event()

    def route(request):
        def parts():
            yield content[:100_000]
            release.wait(60)
            yield content[100_000:]
        return 200, {"Content-Type": "application/octet-stream", "Content-Length": str(len(content)),
                     "Content-Disposition": f'attachment; filename="{name}"'}, parts()
    return route, release


def test_a_popup_that_closes_itself_during_the_save_question_leaves_its_download_to_the_main_window(
        launcher, server, tmp_path):
    content = os.urandom(300_000)
    close_now = threading.Event()
    route, release = held_download(content, "report.bin")
    server.routes["/report.bin"] = route
    server.routes["/"] = lambda request: (200, {}, page("Reports", "<a href='/popup' target='_blank'>Open it</a>"))
    # The pop-up starts the download, then closes itself once the test says the question is open.
    server.routes["/popup"] = lambda request: (200, {}, page("Pop-up page", """<script>
        location.href = '/report.bin';
        setInterval(() => fetch('/close-now').then((answer) => answer.text())
                                             .then((text) => { if (text === 'yes') window.close(); }), 100);
        </script>"""))
    server.routes["/close-now"] = lambda request: (
        200, {"Content-Type": "text/plain", "Cache-Control": "no-store"}, b"yes" if close_now.is_set() else b"no")
    window = start_at(launcher, server)
    loaded(launcher, "Reports")
    follow_link(launcher, "Open it")
    launcher.wait_window("Pop-up page")
    target = tmp_path / "saved" / "report.bin"
    try:
        launcher.wait_window("Save File")
        close_now.set()
        wait_for(lambda: not launcher.windows("Pop-up page"), what="the pop-up to close itself")
        save_as(launcher, target)
        wait_for(lambda: row(launcher, "Downloading report.bin", prefix=True),
                 what="the pop-up's download in the main window")

        # It counts for closing the main window.
        run = launcher.display.run
        run("xdotool", "windowactivate", "--sync", str(window))
        run("xdotool", "key", "alt+F4")
        wait_for(lambda: question(launcher, QUIT_QUESTION), what="the question before quitting")
        run("xdotool", "key", "Return")  # Cancel
        wait_for(lambda: question(launcher, QUIT_QUESTION) is None, what="the question to go")
        assert not launcher.exited()
    finally:
        release.set()
    wait_for(lambda: row(launcher, "Saved report.bin", prefix=True), what="the download saved, in the main window")
    assert target.read_bytes() == content
    assert sorted(p.name for p in target.parent.iterdir()) == ["report.bin"], "no partial file left behind"


def test_two_downloads_of_the_same_name_at_once_are_both_kept(launcher, server, tmp_path):
    first, second = os.urandom(250_000), os.urandom(260_000)
    first_route, first_release = held_download(first, "report.csv")
    second_route, second_release = held_download(second, "report.csv")
    server.routes["/first"] = first_route
    server.routes["/second"] = second_route
    server.routes["/"] = lambda request: (200, {}, page(
        "Reports", "<a href='/first'>First report</a> <a href='/second'>Second report</a>"))
    start_at(launcher, server)
    loaded(launcher, "Reports")
    target = tmp_path / "saved" / "report.csv"
    try:
        follow_link(launcher, "First report")
        save_as(launcher, target)
        wait_for(lambda: row(launcher, "Downloading report.csv", prefix=True), what="the first download's row")
        follow_link(launcher, "Second report")
        save_as(launcher, target)  # the same name, typed again
        wait_for(lambda: row(launcher, "Downloading report (2).csv", prefix=True),
                 what="the second download under a name of its own")
    finally:
        second_release.set()
        wait_for(lambda: row(launcher, "Saved report (2).csv", prefix=True), what="the second download saved")
        first_release.set()
    wait_for(lambda: row(launcher, "Saved report.csv", prefix=True), what="the first download saved")
    saved = {p.name: p.read_bytes() for p in target.parent.iterdir()}
    assert saved == {"report.csv": first, "report (2).csv": second}, sorted(saved)


def test_a_download_whose_file_appeared_meanwhile_takes_a_free_name(launcher, server, tmp_path):
    content = os.urandom(200_000)
    route, release = held_download(content, "plan.pdf")
    server.routes["/plan.pdf"] = route
    server.routes["/"] = lambda request: (200, {}, page("Plans", "<a href='/plan.pdf'>The plan</a>"))
    start_at(launcher, server)
    loaded(launcher, "Plans")
    target = tmp_path / "saved" / "plan.pdf"
    try:
        follow_link(launcher, "The plan")
        save_as(launcher, target)
        wait_for(lambda: row(launcher, "Downloading plan.pdf", prefix=True), what="the download's row")
        target.write_bytes(b"written by someone else meanwhile")
    finally:
        release.set()
    wait_for(lambda: row(launcher, "Saved plan (2).pdf", prefix=True), what="the download saved beside it")
    assert target.read_bytes() == b"written by someone else meanwhile"
    assert (target.parent / "plan (2).pdf").read_bytes() == content


def network_processes(launcher):
    return [pid for pid in launcher.tree() if process_name(pid) == "WebKitNetworkPr"]


def test_a_killed_network_process_is_told_in_the_row_and_leaves_no_partial_file(launcher, server, tmp_path):
    content = os.urandom(400_000)
    route, release = held_download(content, "data.bin")
    server.routes["/data.bin"] = route
    server.routes["/"] = lambda request: (200, {}, page("Data", "<a href='/data.bin'>Get the data</a>"))
    window = start_at(launcher, server)
    loaded(launcher, "Data")
    target = tmp_path / "saved" / "data.bin"
    try:
        follow_link(launcher, "Get the data")
        save_as(launcher, target)
        wait_for(lambda: row(launcher, "Downloading data.bin: ", prefix=True), what="the download under way")
        assert any(target.parent.iterdir()), "the partial file is there while it runs"
        killed = network_processes(launcher)
        assert len(killed) == 1, f"one network process below the program: {killed}"
        os.kill(killed[0], signal.SIGKILL)
        wait_for(lambda: row(launcher, "The download of data.bin was interrupted", prefix=True),
                 what="the row to say the download was interrupted")
        wait_for(lambda: not any(target.parent.iterdir()),
                 what=f"no partial file left ({sorted(p.name for p in target.parent.iterdir())})")
    finally:
        release.set()
    # Nothing runs any more: closing asks nothing.
    launcher.display.run("xdotool", "windowactivate", "--sync", str(window))
    launcher.display.run("xdotool", "key", "alt+F4")
    wait_for(launcher.exited, what="the program to end without a question")
    assert launcher.process.returncode == 0


def test_the_quit_question_goes_when_its_download_finishes_and_the_window_closes_as_asked(
        launcher, server, tmp_path):
    content = os.urandom(300_000)
    route, release = held_download(content, "late.bin")
    server.routes["/late.bin"] = route
    server.routes["/"] = lambda request: (200, {}, page("Late", "<a href='/late.bin'>Get it</a>"))
    window = start_at(launcher, server)
    loaded(launcher, "Late")
    target = tmp_path / "saved" / "late.bin"
    try:
        follow_link(launcher, "Get it")
        save_as(launcher, target)
        wait_for(lambda: row(launcher, "Downloading late.bin", prefix=True), what="the download under way")
        launcher.display.run("xdotool", "windowactivate", "--sync", str(window))
        launcher.display.run("xdotool", "key", "alt+F4")
        wait_for(lambda: question(launcher, QUIT_QUESTION), what="the question before quitting")
    finally:
        release.set()
    wait_for(launcher.exited, what="the question to go and the program to end once the download is saved")
    assert launcher.process.returncode == 0
    assert target.read_bytes() == content


@pytest.mark.parametrize("length", [241, 255])
def test_a_name_as_long_as_the_file_system_allows_is_saved(launcher, server, tmp_path, length):
    name = "Quartalsbericht " + "x" * (length - 4 - len("Quartalsbericht ")) + ".pdf"
    assert len(name.encode()) == length
    content = os.urandom(50_000)
    server.routes["/long"] = lambda request: (200, {
        "Content-Type": "application/octet-stream",
        "Content-Disposition": f'attachment; filename="{name}"'}, content)
    server.routes["/"] = lambda request: (200, {}, page("Long", "<a href='/long'>Get it</a>"))
    folder = tmp_path / "downloads"
    folder.mkdir()
    (launcher.folder / "config").mkdir(exist_ok=True)
    (launcher.folder / "config" / "user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="{folder}"\n')
    start_at(launcher, server)
    loaded(launcher, "Long")
    follow_link(launcher, "Get it")
    chooser = launcher.wait_window("Save File")
    launcher.display.run("xdotool", "windowactivate", "--sync", str(chooser))
    launcher.display.run("xdotool", "key", "Return")  # the offered name, in the downloads folder
    wait_for(lambda: row(launcher, "Saved Quartalsbericht", prefix=True), what="the download saved")
    assert [p.name for p in folder.iterdir()] == [name]
    assert (folder / name).read_bytes() == content


def test_the_find_bars_count_goes_with_its_page(launcher, server):
    server.routes["/"] = lambda request: (200, {}, page(
        "Log", "<p>harbour one</p><p>harbour two</p><a href='/next'>Next page</a>"))
    server.routes["/next"] = lambda request: (200, {}, page("Next page"))
    window = start_at(launcher, server)
    loaded(launcher, "Log")
    run = launcher.display.run
    run("xdotool", "windowactivate", "--sync", str(window))
    run("xdotool", "key", "ctrl+f")
    run("xdotool", "type", "--delay", "20", "harbour")
    wait_for(lambda: launcher.text_of(MAIN, "FindMatches") == "2 matches", what="the count of the first page")
    follow_link(launcher, "Next page")
    loaded(launcher, "Next page")
    wait_for(lambda: launcher.text_of(MAIN, "FindMatches") == "",
             what=f"the count to go (the bar says {launcher.text_of(MAIN, 'FindMatches')!r})")


MANY_POPUPS = """<!DOCTYPE html><html><head><meta charset='utf-8'><title>Flood</title></head><body>
<h1>Flood</h1><button id='flood' style='width:300px;height:80px'
 onclick="for (let i = 0; i < 500; i++) window.open('/popup?' + i, '_blank', 'width=300,height=200');">Open many</button>
</body></html>"""


def popups(launcher, server):
    return [path for path in server.seen() if path.startswith("/popup?")]


def test_one_click_asking_for_500_popups_opens_five_and_the_bar_says_so(launcher, server):
    server.documents["/"] = MANY_POPUPS
    server.pages["/popup"] = "Pop-up"
    window = start_at(launcher, server)
    loaded(launcher, "Flood")
    run = launcher.display.run

    def click():
        # Where the button is now: the bar above the page moves it down once it shows.
        button = wait_for(lambda: find(launcher.document(), "push button", "Open many"), what="the button")
        x, y, width, height = extents(button)
        run("xdotool", "windowactivate", "--sync", str(window))
        run("xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1")

    click()
    wait_for(lambda: len(launcher.windows("Pop-up")) >= 5, what="five pop-up windows")
    time.sleep(1)  # time for any further pop-up of the click to show
    assert len(launcher.windows("Pop-up")) == 5
    assert len(popups(launcher, server)) == 5
    wait_for(lambda: find_node(launcher.frame(MAIN), lambda node: node.getRoleName() == "alert" and
                               node.name.startswith("The page tried to open more windows than allowed")),
             what="the bar to say pop-ups were blocked")
    # Each click is a gesture of its own, up to the limit of open pop-ups.
    for clicks in range(2, 6):
        click()
        expected = min(5 * clicks, 20)
        wait_for(lambda: len(launcher.windows("Pop-up")) == expected,
                 what=f"{expected} pop-up windows after {clicks} clicks (now {len(launcher.windows('Pop-up'))})")
    time.sleep(1)  # time for any pop-up that would come late to show
    assert len(launcher.windows("Pop-up")) == 20
    assert len(popups(launcher, server)) == 20
    launcher.display.screenshot(launcher.folder / "popups.png")

    started = time.monotonic()
    run("xdotool", "windowactivate", "--sync", str(window))
    run("xdotool", "key", "alt+F4")
    wait_for(launcher.exited, timeout=60, what="the program to end")
    print(f"quitting with 20 pop-ups open took {time.monotonic() - started:.2f} s")
    assert launcher.process.returncode == 0


def test_a_file_name_sent_in_latin_1_is_offered_and_saved_as_meant(launcher, server, tmp_path):
    name = "Bericht M\u00e4rz.pdf"
    content = os.urandom(40_000)
    # The harness writes header values in ISO-8859-1, as older servers do: "M\xe4rz" on the wire.
    server.routes["/bericht"] = lambda request: (200, {
        "Content-Type": "application/pdf", "Content-Disposition": f'attachment; filename="{name}"'}, content)
    server.routes["/"] = lambda request: (200, {}, page("Berichte", "<a href='/bericht'>Bericht</a>"))
    folder = tmp_path / "downloads"
    folder.mkdir()
    (launcher.folder / "config").mkdir(exist_ok=True)
    (launcher.folder / "config" / "user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="{folder}"\n')
    start_at(launcher, server)
    loaded(launcher, "Berichte")
    follow_link(launcher, "Bericht")
    chooser = launcher.wait_window("Save File")

    def offered():
        app = launcher.application()
        dialog = next(child for child in (app.getChildAtIndex(i) for i in range(app.childCount))
                      if child is not None and child.name == "Save File")
        field = find_node(dialog, lambda node: node.getRoleName() == "text")
        text = field.queryText()
        return text.getText(0, text.characterCount)
    wait_for(lambda: offered() == name, what="the name offered as sent")
    launcher.display.run("xdotool", "windowactivate", "--sync", str(chooser))
    launcher.display.run("xdotool", "key", "Return")
    wait_for(lambda: row(launcher, f"Saved {name}", prefix=True), what="the download saved")
    assert [p.name for p in folder.iterdir()] == [name]


def test_a_popup_closed_by_the_user_during_its_download_asks_nothing_and_the_download_goes_on(
        launcher, server, tmp_path):
    content = os.urandom(300_000)
    route, release = held_download(content, "minutes.bin")
    server.routes["/minutes.bin"] = route
    server.routes["/"] = lambda request: (200, {}, page("Minutes", "<a href='/popup' target='_blank'>Open it</a>"))
    server.routes["/popup"] = lambda request: (200, {}, page("Pop-up page", "<a href='/minutes.bin'>Get them</a>"))
    start_at(launcher, server)
    loaded(launcher, "Minutes")
    follow_link(launcher, "Open it")
    popup = launcher.wait_window("Pop-up page")
    target = tmp_path / "saved" / "minutes.bin"
    try:
        follow_link(launcher, "Get them", title="Pop-up page")
        save_as(launcher, target)
        wait_for(lambda: row(launcher, "Downloading minutes.bin", title="Pop-up page", prefix=True),
                 what="the download's row in the pop-up")
        launcher.display.run("xdotool", "windowactivate", "--sync", str(popup))
        launcher.display.run("xdotool", "key", "alt+F4")
        wait_for(lambda: not launcher.windows("Pop-up page"), what="the pop-up to close without a question")
        wait_for(lambda: row(launcher, "Downloading minutes.bin", prefix=True), what="the row in the main window")
    finally:
        release.set()
    wait_for(lambda: row(launcher, "Saved minutes.bin", prefix=True), what="the download saved")
    assert target.read_bytes() == content


def test_cancelling_the_save_question_leaves_nothing(launcher, server, tmp_path):
    server.routes["/x.bin"] = lambda request: (200, {
        "Content-Type": "application/octet-stream", "Content-Disposition": 'attachment; filename="x.bin"'},
        os.urandom(10_000))
    server.routes["/"] = lambda request: (200, {}, page("X", "<a href='/x.bin'>Get x</a>"))
    folder = tmp_path / "downloads"
    folder.mkdir()
    (launcher.folder / "config").mkdir(exist_ok=True)
    (launcher.folder / "config" / "user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="{folder}"\n')
    window = start_at(launcher, server)
    loaded(launcher, "X")
    follow_link(launcher, "Get x")
    chooser = launcher.wait_window("Save File")
    launcher.display.run("xdotool", "windowactivate", "--sync", str(chooser))
    launcher.display.run("xdotool", "key", "Escape")
    wait_for(lambda: not launcher.windows("Save File"), what="the question to go")
    assert list(folder.iterdir()) == []
    assert find_node(launcher.frame(MAIN), lambda node: node.getRoleName() == "status bar"
                     and "x.bin" in (node.name or "")) is None, "no row for a download not saved"
    launcher.display.run("xdotool", "windowactivate", "--sync", str(window))
    launcher.display.run("xdotool", "key", "alt+F4")
    wait_for(launcher.exited, what="the program to end without a question")
    assert list(folder.iterdir()) == []


def test_a_network_process_killed_while_the_save_question_is_open_ends_the_question_and_says_why(
        launcher, server, tmp_path):
    route, release = held_download(os.urandom(300_000), "early.bin")
    server.routes["/early.bin"] = route
    server.routes["/"] = lambda request: (200, {}, page("Early", "<a href='/early.bin'>Get it</a>"))
    start_at(launcher, server)
    loaded(launcher, "Early")
    try:
        follow_link(launcher, "Get it")
        launcher.wait_window("Save File")
        killed = network_processes(launcher)
        assert len(killed) == 1, f"one network process below the program: {killed}"
        os.kill(killed[0], signal.SIGKILL)
        wait_for(lambda: not launcher.windows("Save File"), what="the question to go")
        wait_for(lambda: find_node(launcher.application(), lambda node: node.getRoleName() == "label" and (
            node.name or "").startswith("The download of early.bin was interrupted")), what="the reason")
    finally:
        release.set()
    # The page still works: the engine starts a network process anew.
    follow_link(launcher, "Get it")
    launcher.wait_window("Save File")
