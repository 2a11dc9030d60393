"""One program folder runs once: a second start brings the running program's window to the front
and ends, so that two copies never share (and lose) website data; two folders run side by side."""

import subprocess

from harness import Launcher, _regex_escape, active_window, data_folder_name, other_program, page, wait_for

MAIN = "Tovel (Lokal)"
DIALOG = "Set Server"

# Every load writes a key of its own to local storage and reports all it finds.
VISIT = page("Visits", """<script>
localStorage.setItem("visit-" + Math.random().toString(36).slice(2), "1");
const keys = Object.keys(localStorage).filter(k => k.startsWith("visit-")).sort();
fetch("/keys?" + keys.join(","));
</script>""")


def reports(server):
    return [path.split("?", 1)[1].split(",") for path in server.seen() if path.startswith("/keys?")]


def start_again(launcher):
    """Another start of the same program folder; returns its exit status."""
    return subprocess.run([str(launcher.executable)], env=launcher.env, cwd="/", capture_output=True,
                          timeout=60).returncode


def visible(display, title):
    return display.run("xdotool", "search", "--onlyvisible", "--name", f"^{_regex_escape(title)}$",
                       check=False).split()


def close_by_window_manager(launcher, window):
    launcher.display.run("xdotool", "windowactivate", "--sync", str(window))
    launcher.display.run("xdotool", "key", "alt+F4")
    wait_for(launcher.exited, what="the program to end after its window was closed")


def test_two_starts_at_once_leave_one_window_and_every_write_to_local_storage_survives(launcher, server, tmp_path):
    server.routes["/"] = lambda request: (200, {"Cache-Control": "no-store"}, VISIT)
    launcher.address_file.write_bytes(server.url("/").encode() + b"\r\n")
    launcher.start()
    second = subprocess.Popen([str(launcher.executable)], env=launcher.env, cwd="/",
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # Whichever reached the session bus first runs; the other hands over and ends.
        ended = wait_for(lambda: [p for p in (launcher.process, second) if p.poll() is not None], timeout=30,
                         what="one of the two starts to end")
        assert [p.returncode for p in ended] == [0]
        if launcher.process in ended:
            launcher.process, second = second, launcher.process
        main = launcher.wait_window(MAIN)
        wait_for(lambda: len(reports(server)) == 1, what="the page to write and report its key")
        assert visible(launcher.display, MAIN) == [str(main)], "one main window"
        assert server.seen().count("/") == 1, "the second start opened no page of its own"

        # A start while the user works elsewhere brings the window back to the front.
        with other_program(launcher.display, tmp_path / "notes.txt") as notes:
            launcher.display.run("xdotool", "windowactivate", "--sync", notes)
            assert start_again(launcher) == 0
            wait_for(lambda: active_window(launcher.display) == str(main), what="the main window in front")

        launcher.display.run("xdotool", "key", "F5")
        wait_for(lambda: len(reports(server)) == 2, what="the reloaded page's report")
        assert len(reports(server)[-1]) == 2
        close_by_window_manager(launcher, main)
        assert launcher.process.returncode == 0
    finally:
        if second.poll() is None:
            second.terminate()
            second.wait(timeout=10)

    launcher.start()
    wait_for(lambda: len(reports(server)) == 3, what="the page after a restart")
    assert set(reports(server)[1]) < set(reports(server)[2]), "both earlier writes are still there"


def test_a_start_during_the_first_run_brings_the_dialog_to_the_front(launcher, tmp_path):
    launcher.start()
    dialog = launcher.wait_window(DIALOG)
    with other_program(launcher.display, tmp_path / "notes.txt") as notes:
        launcher.display.run("xdotool", "windowactivate", "--sync", notes)
        assert start_again(launcher) == 0
        wait_for(lambda: active_window(launcher.display) == str(dialog), what="the dialog in front")
    assert visible(launcher.display, DIALOG) == [str(dialog)]
    assert visible(launcher.display, MAIN) == []


def test_two_program_folders_run_side_by_side_with_website_data_of_their_own(launcher, server, binary, tmp_path):
    (tmp_path / "second-folder").mkdir()
    other = Launcher(binary, tmp_path / "second-folder", launcher.display)
    # One user: the same data and cache folders hold both programs' website data.
    other.env = launcher.env
    try:
        for program, path in ((launcher, "/first"), (other, "/second")):
            program.address_file.write_bytes(server.url(path).encode() + b"\r\n")
            program.start()
        wait_for(lambda: {"/first", "/second"} <= set(server.seen()), what="both programs' pages")
        assert launcher.windows(MAIN) and other.windows(MAIN)
        mine, theirs = launcher.data_folder, launcher.folder / "data" / data_folder_name(other.folder)
        assert mine != theirs and mine.is_dir() and theirs.is_dir()
        assert not launcher.exited() and not other.exited()
    finally:
        other.stop()

