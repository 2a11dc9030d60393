"""The program started in odd or hostile surroundings: folders that are not folders, files of its
website data folder that are not files. It starts, shows the server's page and says what it
could not use, instead of hanging or ending with a signal."""

import os
import time

import pytest

from harness import start_at, wait_for

MAIN = "Tovel (Lokal)"


def settles_running(launcher, server, seconds=3):
    """The page was asked for, and the program still runs a while later."""
    wait_for(lambda: "/" in server.seen(), what="the page to be asked for")
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        assert not launcher.exited(), f"the program ended with {launcher.process.returncode}"
        time.sleep(0.2)
    assert launcher.windows(MAIN), "the main window is shown"


@pytest.mark.parametrize("variables, dropped", [
    ({"HOME": "/dev/null"}, ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME")),
    ({"XDG_DATA_HOME": "/dev/null"}, ()),
    ({"XDG_CACHE_HOME": "/proc/self"}, ()),
    ({"XDG_CONFIG_HOME": "/dev/null"}, ()),
    ({"XDG_RUNTIME_DIR": "/proc/self"}, ()),
], ids=["home_dev_null", "data_dev_null", "cache_proc_self", "config_dev_null", "runtime_proc_self"])
def test_a_folder_of_the_environment_that_cannot_be_used_is_gone_around(launcher, server, variables, dropped):
    for name in dropped:
        launcher.env.pop(name, None)
    launcher.env.update(variables)
    start_at(launcher, server)
    settles_running(launcher, server)
    log = launcher.log.read_text(errors="replace")
    assert "pages run without it" in log, log
    launcher.display.screenshot(launcher.folder / "odd-folder.png")


@pytest.mark.parametrize("make", ["fifo", "dev_zero", "huge"])
@pytest.mark.parametrize("name", ["site-permissions", "zoom-levels"])
def test_a_kept_answers_or_zoom_file_that_is_not_a_sane_file_reads_as_empty(launcher, server, name, make):
    launcher.data_folder.mkdir(parents=True)
    path = launcher.data_folder / name
    if make == "fifo":
        os.mkfifo(path)
    elif make == "dev_zero":
        os.symlink("/dev/zero", path)
    else:
        with open(path, "wb") as out:
            out.truncate(8 << 30)  # sparse: 8 GiB that take no room
    for run in range(2):
        start_at(launcher, server)
        settles_running(launcher, server, seconds=1)
        log = launcher.log.read_text(errors="replace")
        assert log.count(f"ignored {path}") == 1, log
        launcher.stop()
