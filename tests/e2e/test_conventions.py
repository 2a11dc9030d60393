"""The conventions of a GNOME program: Ctrl+W closes the window it is pressed in and Ctrl+Q ends
the program, each the way the close box of that window or of the main window does; the dialog's
text box has a name a screen reader says; the page's menu goes back and reloads; the save
question opens in the user's download folder."""

import os
import time

import pyatspi
import pytest

from harness import find_node, open_spelling_menu, page, start_at, wait_for
from test_downloads_and_popups import held_download, question, quit_question, row, save_as
from test_typed_work import GUARD, TYPED, field_text, order_form, type_order
from test_web_use import follow_link, loaded

MAIN = "Tovel (Lokal)"


def press(launcher, window, keys):
    launcher.display.run("xdotool", "windowactivate", "--sync", str(window))
    launcher.display.run("xdotool", "key", keys)


def opener(server):
    server.routes["/"] = lambda request: (200, {}, page("Opener", "<a href='/popup' target='_blank'>Open it</a>"))
    server.routes["/popup"] = lambda request: (200, {}, page("Pop-up page"))


def test_ctrl_w_closes_a_pop_up_and_the_main_window_stays(launcher, server):
    opener(server)
    start_at(launcher, server)
    loaded(launcher, "Opener")
    follow_link(launcher, "Open it")
    popup = launcher.wait_window("Pop-up page")
    press(launcher, popup, "ctrl+w")
    wait_for(lambda: not launcher.windows("Pop-up page", visible_only=False), what="the pop-up to close")
    assert launcher.windows(MAIN) and not launcher.exited()


def test_ctrl_q_in_a_pop_up_ends_the_program(launcher, server):
    opener(server)
    start_at(launcher, server)
    loaded(launcher, "Opener")
    follow_link(launcher, "Open it")
    popup = launcher.wait_window("Pop-up page")
    press(launcher, popup, "ctrl+q")
    wait_for(launcher.exited, what="the program to end")
    assert launcher.process.returncode == 0


@pytest.mark.parametrize("keys", ["ctrl+w", "ctrl+q"])
def test_the_keys_ask_a_page_with_unsaved_changes_first_like_the_close_box(launcher, server, keys):
    server.documents["/form"] = order_form(extra=GUARD)
    window = start_at(launcher, server, "/form")
    type_order(launcher, window)
    press(launcher, window, keys)
    time.sleep(2)
    assert not launcher.exited(), "the page asks first"
    launcher.display.run("xdotool", "key", "Escape")  # Stay
    time.sleep(2)
    assert not launcher.exited()
    assert field_text(launcher) == TYPED, "staying keeps what was typed"
    press(launcher, window, keys)
    time.sleep(2)
    assert not launcher.exited(), "asked again"
    launcher.display.run("xdotool", "key", "Tab", "Return")  # Leave
    wait_for(launcher.exited, what="the program to end once the page lets it")


def test_the_dialogs_text_box_is_named_for_a_screen_reader_without_changing_what_it_shows(launcher):
    launcher.start()
    launcher.wait_window("Set Server")
    box = wait_for(lambda: launcher.control("Set Server", "Text1"), what="the text box")
    assert box.name == "Server address, for example http://tovel-server:8080/"
    assert launcher.text_of("Set Server", "Text1") == "http://tovel", "the box shows what it always showed"


def test_the_pages_context_menu_offers_back_and_reload(launcher, server):
    server.routes["/"] = lambda request: (200, {}, page("First", "<a href='/second'>Next</a>"))
    server.routes["/second"] = lambda request: (200, {}, page("Second"))
    window = start_at(launcher, server)
    loaded(launcher, "First")
    follow_link(launcher, "Next")
    loaded(launcher, "Second")
    launcher.context_command(window, "Reload")
    wait_for(lambda: server.seen().count("/second") == 2, what="the page reloaded from the menu")
    loaded(launcher, "Second")
    launcher.context_command(window, "Back")
    loaded(launcher, "First")


def test_the_save_question_opens_in_the_users_download_folder(launcher, server, tmp_path):
    downloads = tmp_path / "Heruntergeladen"
    downloads.mkdir()
    config = tmp_path / "config"
    config.mkdir(exist_ok=True)
    (config / "user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="{downloads}"\n')
    server.routes["/"] = lambda request: (200, {}, page("Reports", "<a href='/report.bin'>Get the report</a>"))
    server.routes["/report.bin"] = lambda request: (
        200, {"Content-Type": "application/octet-stream",
              "Content-Disposition": 'attachment; filename="report.bin"'}, b"report")
    start_at(launcher, server)
    loaded(launcher, "Reports")
    follow_link(launcher, "Get the report")
    chooser = launcher.wait_window("Save File")
    # The suggested name as it stands, in the folder the question opened in.
    launcher.display.run("xdotool", "windowactivate", "--sync", str(chooser))
    launcher.display.run("xdotool", "key", "Return")
    wait_for(lambda: (downloads / "report.bin").exists() and (downloads / "report.bin").read_bytes() == b"report",
             what="the file saved in the download folder")


def test_a_zoom_change_shows_its_level_for_a_moment(launcher, server):
    window = start_at(launcher, server)
    loaded(launcher, "Tovel test page")
    press(launcher, window, "ctrl+plus")

    def level():
        node = launcher.control(MAIN, "ZoomLevel")
        return node.name if node is not None and node.getState().contains(pyatspi.STATE_SHOWING) else None
    wait_for(lambda: level() == "110%", what="the zoom level shown")
    wait_for(lambda: level() is None, what="the level to go again")
    assert not launcher.exited()


def test_a_misspelt_words_menu_offers_add_to_dictionary_and_ignore(launcher, server):
    open_spelling_menu(launcher, server)
    run = launcher.display.run

    def item(name):
        return find_node(launcher.application(), lambda node: node.getRoleName() == "menu item" and node.name == name)
    wait_for(lambda: item("Add to Dictionary"), what="Add to Dictionary in the menu")
    assert item("Ignore") is not None
    run("xdotool", "key", "Escape")


def test_ctrl_w_asks_before_stopping_a_running_download_and_cancel_keeps_it(launcher, server, tmp_path):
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
        press(launcher, window, "ctrl+w")
        asked = quit_question("late.bin")
        wait_for(lambda: question(launcher, asked), what="the question before quitting")
        launcher.display.run("xdotool", "key", "Return")  # the default answer: Cancel
        wait_for(lambda: question(launcher, asked) is None, what="the question to go")
        assert not launcher.exited()
    finally:
        release.set()
    wait_for(lambda: target.exists() and target.read_bytes() == content, what="the download saved all the same")
