"""The keys people reach for in a GNOME program: Ctrl+W closes the window it is pressed in and
Ctrl+Q ends the program, each the way the close box of that window or of the main window does."""

import time

import pytest

from harness import page, start_at, wait_for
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
