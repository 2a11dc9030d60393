"""X servers for the tests and the benchmark: Xvfb on a display number it picks itself, alone or
with a window manager."""

import os
import shutil
import subprocess
import tempfile

from .waiting import run_tool, wait_for


def start_xvfb(width, height):
    """A bare Xvfb (no window manager) on a display number it picks itself: (process, ":N")."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24",
                             "-nolisten", "tcp", "-noreset"],
                            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    if not number:
        xvfb.wait()
        raise RuntimeError("Xvfb did not start")
    return xvfb, f":{number}"


class Display:
    """Xvfb on a display number it picks itself, with a window manager (openbox unless told):
    each command of window_manager is started in order, with a configuration folder of its own."""

    def __init__(self, width=1280, height=1024, window_manager=(("openbox", "--sm-disable"),), scale=None):
        self.width, self.height = width, height
        self.xvfb, self.name = start_xvfb(width, height)
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("WAYLAND_DISPLAY", None)
        if scale is not None:
            self.env["GDK_SCALE"] = str(scale)
        self.config = tempfile.mkdtemp(prefix="rz-wm-config-")
        self.helpers = [subprocess.Popen(list(argv), env=dict(self.env, XDG_CONFIG_HOME=self.config),
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                        for argv in window_manager]
        self.wm = self.helpers[-1]
        wait_for(lambda: self.run("xprop", "-root", "_NET_SUPPORTING_WM_CHECK",
                                  check=False).find("window id") >= 0, timeout=30, what=window_manager[-1][0])

    def run(self, *argv, check=True):
        return run_tool(self.env, argv, check)

    def stop(self):
        for process in (*reversed(self.helpers), self.xvfb):
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        shutil.rmtree(self.config, ignore_errors=True)

    def screenshot(self, path):
        self.run("import", "-window", "root", str(path))
