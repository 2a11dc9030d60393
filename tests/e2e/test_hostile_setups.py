"""The program started in odd or hostile surroundings: folders that are not folders, files of its
website data folder that are not files. It starts, shows the server's page and says what it
could not use, instead of hanging or ending with a signal."""

import os
import time

import pytest

from harness import find_node, start_at, wait_for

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


# What the program lets a web process take (kMemoryLimitMiB in host/gtk/web_context.cpp).
MEMORY_LIMIT_MIB = 2048

EATING_PAGE = """<!DOCTYPE html><html><head><meta charset='utf-8'><title>Report</title></head><body>
<h1>Report</h1><script>
const kept = [];
function eat() {
  for (let i = 0; i < 2; i++) { const block = new Float64Array(8 * 1024 * 1024); block.fill(1); kept.push(block); }
  if (kept.length % 8 === 0) fetch('/report?mib=' + kept.length * 64);
  setTimeout(eat, 20);
}
eat();
</script></body></html>"""


def test_a_page_that_eats_memory_is_stopped_under_the_limit_and_told_without_reloading(launcher, server):
    server.documents["/"] = EATING_PAGE
    start_at(launcher, server)
    reached = lambda: max([int(p.partition("mib=")[2]) for p in server.seen() if "mib=" in p] or [0])
    wait_for(lambda: "exceeded its memory limit" in launcher.log.read_text(errors="replace"), timeout=60,
             what="the page to be stopped")
    document = wait_for(lambda: find_node(launcher.document(), lambda node: "used too much memory" in (node.name or "")),
                        what="the page to say why it stopped")
    assert document is not None
    launcher.display.screenshot(launcher.folder / "memory.png")
    print(f"the page reported {reached()} MiB before it was stopped")
    # Not loaded again by itself: one request for the page, however long one waits.
    time.sleep(5)
    assert server.seen().count("/") == 1, server.seen()
    # It was stopped for what it took, not before: how far past the limit it got depends on how
    # fast it eats between two of the engine's checks.
    assert reached() >= MEMORY_LIMIT_MIB // 2
    assert not launcher.exited()
