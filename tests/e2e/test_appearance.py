"""Dark and light follow the desktop: the portal's colour scheme reaches the pages as
prefers-color-scheme, at start and when the user switches while the program runs."""

import os
import subprocess
import sys
import urllib.parse

import pytest

from harness import page, start_at, wait_for

HERE = os.path.dirname(__file__)
DARK, LIGHT = 1, 2

# The page reports the scheme it sees when it loads and whenever it changes.
SCHEME_PAGE = page("Scheme", """<style>:root { color-scheme: light dark; }</style><script>
const query = matchMedia('(prefers-color-scheme: dark)');
const report = () => fetch('/report?dark=' + query.matches);
report();
query.addEventListener('change', report);
</script>""")


class AppearancePortal:
    def __init__(self, scheme):
        self.process = subprocess.Popen([sys.executable, os.path.join(HERE, "appearance_portal.py"), str(scheme)],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        assert self.process.stdout.readline().strip() == "ready", "the test portal did not start"

    def switch(self, scheme):
        subprocess.run(["dbus-send", "--session", "--type=method_call", "--print-reply",
                        "--dest=org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                        "org.rozidarude.TestPortal.SetColorScheme", f"uint32:{scheme}"],
                       check=True, capture_output=True)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=5)


@pytest.fixture
def dark_desktop():
    portal = AppearancePortal(DARK)
    yield portal
    portal.stop()


def reports(server):
    return [urllib.parse.parse_qs(urllib.parse.urlparse(path).query)["dark"][0]
            for path in server.seen() if path.startswith("/report")]


def test_the_desktops_dark_setting_reaches_the_page_and_a_switch_is_followed(launcher, server, dark_desktop):
    server.routes["/"] = lambda request: (200, {}, SCHEME_PAGE)
    server.routes["/report"] = lambda request: (204, {}, b"")
    start_at(launcher, server)
    wait_for(lambda: reports(server) and reports(server)[-1] == "true", what="the page to see a dark desktop")
    launcher.display.screenshot(launcher.folder / "dark.png")
    dark_desktop.switch(LIGHT)
    wait_for(lambda: reports(server)[-1] == "false", what="the page to follow the switch to light")
    dark_desktop.switch(DARK)
    wait_for(lambda: reports(server)[-1] == "true", what="the page to follow the switch back to dark")


def test_without_a_portal_the_page_stays_light(launcher, server):
    server.routes["/"] = lambda request: (200, {}, SCHEME_PAGE)
    server.routes["/report"] = lambda request: (204, {}, b"")
    start_at(launcher, server)
    wait_for(lambda: reports(server), what="the page's report")
    assert reports(server) == ["false"]
