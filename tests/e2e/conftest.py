import os
import re
import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).parent))

from harness import Display, Launcher, WebServer  # noqa: E402


@pytest.fixture(scope="session")
def display():
    screen = Display()
    yield screen
    screen.stop()


@pytest.fixture(scope="session")
def binary():
    path = os.environ.get("ROZIDARUDE_BINARY")
    if not path or not os.path.exists(path):
        pytest.fail("ROZIDARUDE_BINARY must name the built program")
    return path


# How GLib prints a critical or a warning: "(rozidarude:123): Gtk-CRITICAL **: ...".
# "(prog:pid): Gtk-CRITICAL **" and, for messages without a log domain, "** (prog:pid): CRITICAL **".
GLIB_COMPLAINT = re.compile(rb"^(\*\* )?\(.*\): [\w-]*-?(CRITICAL|WARNING) \*\*", re.MULTILINE)
# What AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer print when the program is
# built with the asan preset: "==123==ERROR: AddressSanitizer: heap-use-after-free ...",
# "file.cpp:12:5: runtime error: ...".
SANITIZER_REPORT = re.compile(rb"^==\d+==ERROR: \w+Sanitizer|: runtime error: ", re.MULTILINE)


def launched(binary, screen, folder):
    """The program in a folder of its own on the screen; stopped after the test, whose stderr
    must hold no critical or warning."""
    program = Launcher(binary, folder, screen)
    yield program
    program.stop()
    _check_stderr(program)


@pytest.fixture
def launcher(binary, display, tmp_path):
    yield from launched(binary, display, tmp_path)


@pytest.fixture
def server():
    web = WebServer()
    yield web
    web.stop()


@pytest.fixture(scope="session", autouse=True)
def warm_start(binary, display, tmp_path_factory):
    """The first start on a fresh machine builds the font and media caches and starts the
    accessibility bus, which can take far longer than any later start. One start up front, with
    time to spare, keeps that out of the tests' own waits."""
    from harness import wait_for

    web = WebServer()
    program = Launcher(binary, tmp_path_factory.mktemp("warm-start"), display)
    try:
        program.address_file.write_bytes(web.url("/warm").encode() + b"\r\n")
        program.start()
        wait_for(lambda: "/warm" in web.seen(), timeout=120, what="the first start to load a page")
        program.application()
    finally:
        program.stop()
        web.stop()


# The engine's lines that are let through, each with its reason; every other critical or warning
# fails the test.
TOLERATED = [
    # The sandboxed web process (pid 2 in its own namespace) printed this once in nine runs of
    # the whole suite, with every check of that test passing; never seen when the tests ran
    # alone. Its cause inside the engine is not found yet.
    re.compile(rb"\(WebKitWebProcess:\d+\): GLib-GObject-CRITICAL \*\*: [\d:.]+: "
               rb"g_object_ref: assertion 'G_IS_OBJECT \(object\)' failed"),
]


def _check_stderr(program):
    """A critical or warning from the program is a defect, whatever the test looked at."""
    if program.log.exists():
        lines = program.log.read_bytes().splitlines()
        complaints = [line for line in lines if GLIB_COMPLAINT.match(line)
                      and not any(known.fullmatch(line) for known in TOLERATED)]
        assert not complaints, f"the program complained on stderr: {program.log.read_text(errors='replace')}"
        assert not SANITIZER_REPORT.search(program.log.read_bytes()), \
            f"a sanitizer found a defect: {program.log.read_text(errors='replace')}"


def pytest_collection_modifyitems(config, items):
    """ROZIDARUDE_E2E_SHARD=i/n keeps every n-th test, starting at the i-th, so that n runs of the
    suite, each in a D-Bus session of its own, share it out. The suite mostly waits, so two runs at
    once take about half the time on two cores. The tests of one desktop stay together, since
    starting a compositor is the slow part of them."""
    shard = os.environ.get("ROZIDARUDE_E2E_SHARD")
    if not shard:
        return
    index, count = (int(part) for part in shard.split("/"))
    groups = {}
    kept, dropped = [], []
    for item in items:
        callspec = getattr(item, "callspec", None)
        key = ("desktop", callspec.params["desktop"]) if callspec and "desktop" in callspec.params else item.nodeid
        group = groups.setdefault(key, len(groups))
        (kept if group % count == index - 1 else dropped).append(item)
    if dropped:
        config.hook.pytest_deselected(items=dropped)
        items[:] = kept


def pytest_configure(config):
    config.addinivalue_line("markers", "release_build: measures the program as built for use (memory, for one), "
                            "so it runs against the default build, not the sanitizer build")


@pytest.fixture(scope="session", params=("openbox", "kwin_x11", "xfwm4", "mutter-wayland", "mutter-xwayland", "sway",
                                                 "weston"))
def desktop(request):
    """Each desktop the start-up and dialog tests run on; one that cannot run here skips them."""
    if request.param == "openbox":
        screen = request.getfixturevalue("display")
        screen.label = "openbox"
        yield screen
        return
    from desktops import DesktopUnavailable, start

    try:
        screen = start(request.param)
    except DesktopUnavailable as why:
        pytest.skip(f"{request.param}: {why}")
    yield screen
    screen.stop()


@pytest.fixture
def desktop_launcher(binary, desktop, tmp_path):
    yield from launched(binary, desktop, tmp_path)
