"""The desktops the start-up and dialog tests run on besides openbox: KDE's and Xfce's window
managers on X11 (under Xvfb), and GNOME's compositor, sway and weston on Wayland, each nested in an
Xvfb of its own so that keys typed there reach the compositor's seat as a keyboard's would. Each
is started only where its programs are installed and come up; otherwise the tests that need it
are skipped with the reason."""

import os
import re
import shutil
import subprocess
import tempfile

from harness import Display, run_tool, wait_for
from rozidarude_testing.xserver import start_xvfb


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


def xfwm4(width=1280, height=1024):
    """Xvfb with Xfce's window manager, as it runs in an Xfce session."""
    if shutil.which("xfwm4") is None:
        raise DesktopUnavailable("xfwm4 is not installed (scripts/install-deps.sh test)")
    try:
        screen = Display(width, height, window_manager=(("xfwm4", "--compositor=off", "--sm-client-disable"),))
    except (AssertionError, RuntimeError) as error:
        raise DesktopUnavailable(f"xfwm4 did not start under Xvfb: {error}") from error
    screen.label = "xfwm4"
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


def _offer_portal(socket_name, runtime):
    """The desktop portal, on this compositor, for as long as it runs: the web engine's sandboxed
    processes read their settings from it on Wayland, as under GNOME. Its services go into the
    test session bus's service folder; returns them, to be withdrawn at the end."""
    folder = os.environ.get("ROZIDARUDE_SESSION_SERVICES")
    if not folder:
        return []
    subprocess.run(["dbus-update-activation-environment", f"WAYLAND_DISPLAY={socket_name}",
                    f"XDG_RUNTIME_DIR={runtime}"], check=True)
    offered = []
    for service in PORTAL_SERVICES:
        source = f"/usr/share/dbus-1/services/{service}.service"
        target = os.path.join(folder, f"{service}.service")
        if os.path.exists(source) and not os.path.exists(target):
            shutil.copy(source, target)
            offered.append(target)
    _reload_session_bus()
    return offered


def _withdraw_portal(offered):
    for target in offered:
        os.remove(target)
    if offered:
        _reload_session_bus()


class MutterWayland:
    """GNOME's compositor, headless on Wayland, with one virtual monitor. Its socket lies in a
    runtime folder of its own. The desktop portal, which the web engine's sandboxed processes
    read their settings from on Wayland, is pointed at this compositor, as a GNOME session does.
    With xwayland, the program runs as an X11 client of the compositor's Xwayland instead, as
    GNOME runs a program told to use X11 (GDK_BACKEND=x11); that is the desktop "mutter-xwayland".
    The desktop "mutter-wayland" runs the compositor nested instead (NestedWayland), where keys
    reach it."""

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
        self.portal_services = _offer_portal(self.socket_name, self.runtime)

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
        _withdraw_portal(getattr(self, "portal_services", []))
        self.portal_services = []
        shutil.rmtree(self.runtime, ignore_errors=True)


def _start_xvfb(width, height):
    """A bare Xvfb (no window manager) on a display number it picks itself."""
    try:
        return start_xvfb(width, height)
    except RuntimeError as error:
        raise DesktopUnavailable(str(error)) from error


CONFIGS = {
    "sway": """# Keys and clicks go to the window the test gives them to, wherever the pointer rests.
focus_follows_mouse no
xwayland disable
output * mode {width}x{height}
# A tiled window fills the output, as a maximized one does on the other desktops.
default_border none
""",
    # No panel: the whole screen is the work area, as on the other desktops here.
    "weston": """[shell]
panel-position=none
""",
}
# GNOME's settings for its compositor where they differ from mutter's own defaults: a modal
# dialog is attached to its window, just below the title bar.
GNOME_SETTINGS = """[org/gnome/mutter]
attach-modal-dialogs=true
"""


class NestedWayland:
    """A Wayland compositor drawn into a window of its own Xvfb, as on a developer's desktop: keys
    typed and clicks made on that X display (xdotool) reach the compositor's seat, which hands
    them to its Wayland clients as a keyboard and a pointer would. The program and the other
    programs of a test are Wayland clients only (no X display in their environment).

    sway refuses to run as root: it runs in a user namespace of its own (as an unprivileged user
    there, the files it makes still the test's), which is all its check asks for."""

    COMMANDS = {
        "mutter-wayland": lambda socket, w, h, config: (
            ["mutter", "--nested", "--wayland", "--no-x11", "--wayland-display", socket],
            {"MUTTER_DEBUG_DUMMY_MODE_SPECS": f"{w}x{h}", "GSETTINGS_BACKEND": "keyfile",
             "XDG_CONFIG_HOME": os.path.dirname(config)}),
        "sway": lambda socket, w, h, config: (
            ["unshare", "--user", "--map-user=1000", "--map-group=1000", "sway", "-c", config],
            {"WLR_BACKENDS": "x11", "WLR_RENDERER": "pixman", "WLR_X11_OUTPUTS": "1"}),
        "weston": lambda socket, w, h, config: (
            ["weston", "--backend=x11-backend.so", "--use-pixman", f"--width={w}", f"--height={h}",
             f"--socket={socket}", "--idle-time=0", f"--config={config}"], {}),
    }
    PROGRAMS = {"mutter-wayland": ("mutter",), "sway": ("sway", "unshare"), "weston": ("weston",)}

    def __init__(self, label, width=1280, height=1024):
        for program in self.PROGRAMS[label]:
            if shutil.which(program) is None:
                raise DesktopUnavailable(f"{program} is not installed (scripts/install-deps.sh test)")
        self.label = label
        self.width, self.height = width, height
        self.compositor = None
        self.portal_services = []
        self.runtime = tempfile.mkdtemp(prefix="rz-wayland-")
        os.chmod(self.runtime, 0o700)
        self.xvfb, self.x_display = _start_xvfb(width, height)
        self.x_env = dict(os.environ, DISPLAY=self.x_display)
        for name in ("WAYLAND_DISPLAY", "XAUTHORITY"):
            self.x_env.pop(name, None)
        self.socket_name = f"rz-{label}-{os.getpid()}"
        config = os.path.join(self.runtime, "compositor.conf")
        with open(config, "w") as out:
            out.write(CONFIGS.get(label, "").format(width=width, height=height))
        settings = os.path.join(self.runtime, "glib-2.0", "settings")
        os.makedirs(settings)
        with open(os.path.join(settings, "keyfile"), "w") as out:
            out.write(GNOME_SETTINGS)
        argv, extra = self.COMMANDS[label](self.socket_name, width, height, config)
        env = dict(self.x_env, XDG_RUNTIME_DIR=self.runtime, **extra)
        env.pop("GDK_BACKEND", None)
        self.log = os.path.join(self.runtime, "compositor.log")
        with open(self.log, "wb") as log:
            self.compositor = subprocess.Popen(argv, env=env, stdout=log, stderr=subprocess.STDOUT)
        try:
            socket_name = wait_for(lambda: self.compositor.poll() is not None or self._socket(), timeout=30,
                                   what=f"{label}'s Wayland socket")
            if self.compositor.poll() is not None:
                raise DesktopUnavailable(f"{label} ended at start: {self._log_tail()}")
            self.socket_name = socket_name
            self.window = wait_for(self._compositor_window, what=f"{label}'s window")
        except AssertionError as error:
            self.stop()
            raise DesktopUnavailable(f"{label} did not start: {error}: {self._log_tail()}") from error
        except DesktopUnavailable:
            self.stop()
            raise
        self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.socket_name,
                        GDK_BACKEND="wayland")
        self.env.pop("DISPLAY", None)
        self.env.pop("XAUTHORITY", None)
        self.portal_services = _offer_portal(self.socket_name, self.runtime)
        # Keys typed on the X display go to the compositor's window.
        self.run("xdotool", "windowfocus", "--sync", self.window, check=False)

    def _compositor_window(self):
        """The X window the compositor draws into (the screen's size: nothing else draws on this
        X display), as a decimal id, or None."""
        listing = self.run("xwininfo", "-root", "-children", check=False)
        found = re.search(rf"^\s*(0x[0-9a-f]+) .*  {self.width}x{self.height}\+0\+0", listing, re.MULTILINE)
        return str(int(found.group(1), 16)) if found else None

    def _socket(self):
        """The compositor's Wayland socket; sway names its own (wayland-N)."""
        names = [name for name in os.listdir(self.runtime) if not name.endswith(".lock") and
                 (name == self.socket_name or name.startswith("wayland-"))]
        return names[0] if names and os.path.exists(os.path.join(self.runtime, names[0] + ".lock")) else None

    def _log_tail(self):
        try:
            with open(self.log, errors="replace") as log:
                return log.read()[-2000:]
        except OSError:
            return ""

    def run(self, *argv, check=True):
        """An X11 tool on the Xvfb that holds the compositor."""
        return run_tool(self.x_env, argv, check)

    def swaymsg(self, command, *options):
        """A command to sway, as its own tools and key bindings send them."""
        sockets = [name for name in os.listdir(self.runtime) if name.startswith("sway-ipc.")]
        return run_tool(dict(os.environ, SWAYSOCK=os.path.join(self.runtime, sockets[0])),
                        ("swaymsg", *options, command))

    def swaymsg_tree(self):
        """sway's windows as it knows them (JSON)."""
        return self.swaymsg("", "-r", "-t", "get_tree")

    def type(self, text, delay_ms=20):
        """Typed on the keyboard: the compositor gives it to the client that has the keyboard."""
        self.run("xdotool", "type", "--delay", str(delay_ms), text)

    def key(self, name):
        self.run("xdotool", "key", name)

    def screenshot(self, path):
        self.run("import", "-window", "root", str(path))

    def stop(self):
        if self.compositor is not None and self.compositor.poll() is None:
            self.compositor.terminate()
            try:
                self.compositor.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.compositor.kill()
                self.compositor.wait()
        if self.xvfb.poll() is None:
            self.xvfb.terminate()
            self.xvfb.wait(timeout=5)
        _withdraw_portal(self.portal_services)
        self.portal_services = []
        shutil.rmtree(self.runtime, ignore_errors=True)


def start(name):
    if name == "kwin_x11":
        return kwin_x11()
    if name == "xfwm4":
        return xfwm4()
    if name in NestedWayland.COMMANDS:
        return NestedWayland(name)
    if name == "mutter-xwayland":
        return MutterWayland(xwayland=True)
    raise ValueError(name)
