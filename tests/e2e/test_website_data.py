"""Website data folders that cannot keep sign-ins: the program starts anyway, keeps the data in
memory, and says once why, in the main window's message bar and on standard error."""

import shutil
import subprocess

import pyatspi
import pytest

from harness import find_node, wait_for

MAIN = "Tovel (Lokal)"


def notice(launcher):
    frame = launcher.frame(MAIN)
    node = find_node(frame, lambda n: n.getRoleName() == "alert") if frame else None
    if node is None or not node.getState().contains(pyatspi.STATE_SHOWING):
        return None
    return node.name


def can_mount():
    """A mount namespace of its own with a tmpfs in it, as root can make one."""
    if shutil.which("unshare") is None:
        return False
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c",
                            "mount -t tmpfs -o size=64k tmpfs /mnt"], capture_output=True)
    return probe.returncode == 0


def in_mount_namespace(folder, mount):
    """A wrapper that starts the program in a mount namespace of its own where `mount` (shell
    commands) has been done on the folder first."""
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
            f"mkdir -p '{folder}' && {mount} && exec \"$0\""]


def data_folder_is_a_file(launcher):
    launcher.data_folder.parent.mkdir()
    launcher.data_folder.write_text("not a folder")
    return (), f"{launcher.data_folder}: not a folder"


def data_folder_read_only(launcher):
    folder = launcher.data_folder
    return in_mount_namespace(folder, f"mount -t tmpfs -o ro tmpfs '{folder}'"), f"{folder}: Read-only file system"


def data_folder_full(launcher):
    folder = launcher.data_folder
    fill = f"mount -t tmpfs -o size=64k tmpfs '{folder}' && (dd if=/dev/zero of='{folder}/fill' bs=4k 2>/dev/null; true)"
    return in_mount_namespace(folder, fill), f"{folder}: No space left on device"


@pytest.mark.parametrize("make", [data_folder_is_a_file, data_folder_read_only, data_folder_full],
                         ids=["a_file", "read_only", "full"])
def test_a_data_folder_that_cannot_keep_sign_ins_is_told_and_the_page_shown(launcher, server, make):
    if make is not data_folder_is_a_file and not can_mount():
        pytest.skip("this machine does not let the test mount a tmpfs in a mount namespace of its own")
    wrapper, reason = make(launcher)
    launcher.address_file.write_bytes(server.url("/").encode() + b"\r\n")
    launcher.start(wrapper=wrapper)
    wait_for(lambda: launcher.document() is not None and launcher.document().name == "Tovel test page",
             what="the page in the main window")
    said = f"Sign-ins will not be kept: {reason}."
    wait_for(lambda: notice(launcher) == said, what=f"the bar to say {said!r}")
    assert not launcher.exited()
    launcher.stop()
    lines = [line for line in launcher.log.read_text().splitlines() if "sign-ins will not be kept" in line]
    assert lines == [f"rozidarude: sign-ins will not be kept: website data cannot be stored in {reason}"], lines
