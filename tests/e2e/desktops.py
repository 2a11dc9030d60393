"""The desktops the start-up and dialog tests run on besides openbox: KDE's window manager on
X11 (under Xvfb) and GNOME's compositor on Wayland (headless). Each is started only where its
programs are installed and come up; otherwise the tests that need it are skipped with the reason."""

import os
import shutil
import subprocess
import tempfile

from harness import Display, run_tool, wait_for


class DesktopUnavailable(Exception):
    """This machine cannot run the desktop; the message says why."""


def kwin_x11(width=1280, height=1024):
    """Xvfb with kwin_x11 and its title bars. KDE's global shortcuts service runs alongside, as
    in a KDE session: without it KWin asks the session bus to start one, which cannot reach the
    display and fails over and over."""
    for program in ("kwin_x11", "kglobalaccel5"):
        if shutil.which(program) is None:
            raise DesktopUnavailable(f"{program} is not installed (scripts/install-deps.sh test)")
    if not _breeze_installed():
        raise DesktopUnavailable("kwin-style-breeze is not installed: KWin would draw no title bars")
    try:
        screen = Display(width, height, window_manager=(("kglobalaccel5",), ("kwin_x11",)))
    except (AssertionError, RuntimeError) as error:
        raise DesktopUnavailable(f"kwin_x11 did not start under Xvfb: {error}") from error
    screen.label = "kwin_x11"
    return screen


def _breeze_installed():
    return subprocess.run(["dpkg-query", "-W", "-f=${Status}", "kwin-style-breeze"], capture_output=True,
                          text=True).stdout.endswith("install ok installed")


PORTAL_SERVICES = ("org.freedesktop.portal.Desktop", "org.freedesktop.impl.portal.desktop.gtk",
                   "org.freedesktop.impl.portal.PermissionStore")


def _reload_session_bus():
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                    "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ReloadConfig"],
                   check=True, stdout=subprocess.DEVNULL)


class MutterWayland:
    """GNOME's compositor, headless on Wayland, with one virtual monitor. Its socket lies in a
    runtime folder of its own. The desktop portal, which the web engine's sandboxed processes
    read their settings from on Wayland, is pointed at this compositor, as a GNOME session does.
    With xwayland, the program runs as an X11 client of the compositor's Xwayland instead, as
    GNOME runs a program told to use X11 (GDK_BACKEND=x11)."""

    def __init__(self, width=1280, height=1024, xwayland=False):
        if shutil.which("mutter") is None:
            raise DesktopUnavailable("mutter is not installed (scripts/install-deps.sh test)")
        if xwayland and shutil.which("Xwayland") is None:
            raise DesktopUnavailable("Xwayland is not installed (scripts/install-deps.sh test)")
        self.label = "mutter-xwayland" if xwayland else "mutter-wayland"
        self.width, self.height = width, height
        self.runtime = tempfile.mkdtemp(prefix="rz-wayland-")
        self.socket_name = f"rz-wayland-{os.getpid()}"
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND", "XAUTHORITY"):
            env.pop(name, None)
        self.log = os.path.join(self.runtime, "mutter.log")
        # Where mutter's child tells the X display and its key, and its own pid to end it by.
        self.x_facts = os.path.join(self.runtime, "x11")
        child = ["--", "sh", "-c", f'printf "%s\\n%s\\n%s\\n" "$DISPLAY" "$XAUTHORITY" "$$" > {self.x_facts}.new'
                 f' && mv {self.x_facts}.new {self.x_facts} && exec sleep 100000'] if xwayland else []
        with open(self.log, "wb") as log:
            self.compositor = subprocess.Popen(
                ["mutter", "--headless", "--wayland", *([] if xwayland else ["--no-x11"]),
                 "--virtual-monitor", f"{width}x{height}", "--wayland-display", self.socket_name, *child],
                env=env, stdout=log, stderr=subprocess.STDOUT)
        self.child = None
        try:
            wait_for(lambda: self.compositor.poll() is not None or
                     (self._listening() and (not xwayland or os.path.exists(self.x_facts))), timeout=30,
                     what="mutter's Wayland socket" + (" and X display" if xwayland else ""))
            if self.compositor.poll() is not None:
                raise DesktopUnavailable(f"mutter ended at start: {self._log_tail()}")
        except AssertionError as error:
            self.stop()
            raise DesktopUnavailable(f"mutter did not start: {error}: {self._log_tail()}") from error
        except DesktopUnavailable:
            self.stop()
            raise
        self.env = dict(env, WAYLAND_DISPLAY=self.socket_name)
        if xwayland:
            with open(self.x_facts) as facts:
                display, xauthority, child_pid = facts.read().split("\n")[:3]
            self.child = int(child_pid)
            self.name = display
            self.env.update(DISPLAY=display, XAUTHORITY=xauthority, GDK_BACKEND="x11")
        self._offer_portal()

    def _offer_portal(self):
        """The desktop portal, on this compositor, for as long as it runs: the web engine's
        sandboxed processes read their settings from it on Wayland, as under GNOME. Its services
        go into the test session bus's service folder and leave it again at the end."""
        folder = os.environ.get("ROZIDARUDE_SESSION_SERVICES")
        self.portal_services = []
        if not folder:
            return
        subprocess.run(["dbus-update-activation-environment", f"WAYLAND_DISPLAY={self.socket_name}",
                        f"XDG_RUNTIME_DIR={self.runtime}"], check=True)
        for service in PORTAL_SERVICES:
            source = f"/usr/share/dbus-1/services/{service}.service"
            target = os.path.join(folder, f"{service}.service")
            if os.path.exists(source) and not os.path.exists(target):
                shutil.copy(source, target)
                self.portal_services.append(target)
        _reload_session_bus()

    def _listening(self):
        return os.path.exists(os.path.join(self.runtime, self.socket_name))

    def _log_tail(self):
        try:
            with open(self.log, errors="replace") as log:
                return log.read()[-2000:]
        except OSError:
            return ""

    def run(self, *argv, check=True):
        """An X11 tool on the compositor's Xwayland."""
        return run_tool(self.env, argv, check)

    def stop(self):
        if getattr(self, "child", None):
            try:
                os.kill(self.child, 15)
            except ProcessLookupError:
                pass
            self.child = None
        if self.compositor.poll() is None:
            self.compositor.terminate()
            try:
                self.compositor.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.compositor.kill()
                self.compositor.wait()
        if getattr(self, "portal_services", None):
            for target in self.portal_services:
                os.remove(target)
            self.portal_services = []
            _reload_session_bus()
        shutil.rmtree(self.runtime, ignore_errors=True)


def start(name):
    if name == "kwin_x11":
        return kwin_x11()
    if name == "mutter-wayland":
        return MutterWayland()
    if name == "mutter-xwayland":
        return MutterWayland(xwayland=True)
    raise ValueError(name)
