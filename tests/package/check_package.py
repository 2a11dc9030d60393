"""The Debian package as an administrator meets it: built with debhelper, checked by lintian,
installed with a preseeded server address, opened, reconfigured, edited by hand and opened to a
group of users, upgraded, removed and purged; installed again without an address, and pointed
at an https server whose certificate comes from a private CA.

Installing changes the system it runs on, so that part runs in a throwaway root: an overlay of
/ whose changes go to a tmpfs, in a mount namespace of this test's own, entered with chroot.
Where none can be made, it runs on this machine itself only when CI is set (the CI machine is
thrown away after the run), and is skipped otherwise, saying why.

    check_package.py OUT    builds into OUT (emptied first) and runs every step
"""

import os
import pathlib
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent.parent
sys.path.insert(0, str(HERE.parent / "support"))

from rozidarude_testing.captions import DIALOG_TITLE, MAIN_TITLE, program_windows  # noqa: E402
from rozidarude_testing.processes import process_tree  # noqa: E402
from rozidarude_testing.waiting import wait_for  # noqa: E402
from rozidarude_testing.web import LoopbackServer, QuietHandler, WebServer  # noqa: E402
from rozidarude_testing.xserver import Display  # noqa: E402

PACKAGE = "rozidarude"
QUESTION = "rozidarude/server-address"
ADDRESS_FILE = "/etc/rozidarude/srvset.con"
CONFIG_FOLDER = "/etc/rozidarude"
PROGRAM_FOLDER = "/usr/lib/rozidarude"
PROGRAM = "/usr/lib/rozidarude/rozidarude"
LINK = "/usr/lib/rozidarude/srvset.con"
# The administrator's further sites that open inside, beside the address.
SITES_QUESTION = "rozidarude/inside-origins"
SITES_FILE = "/etc/rozidarude/inside-origins"
SITES_LINK = "/usr/lib/rozidarude/inside-origins"
# The administrator's preset certificate for the server, beside the address.
CERTS_QUESTION = "rozidarude/client-certificate"
CERTS_FILE = "/etc/rozidarude/client-certificates"
CERTS_LINK = "/usr/lib/rozidarude/client-certificates"
# A smart card's certificate as p11tool lists it; "%23" stays as written.
CERT_URI = "pkcs11:model=PKCS%2315%20emulated;object=Authentication;type=cert"
COMMAND = "/usr/bin/rozidarude"
SHARED_FILES = [
    "/usr/share/applications/org.rozidarude.Launcher.desktop",
    "/usr/share/metainfo/org.rozidarude.Launcher.metainfo.xml",
    "/usr/share/icons/hicolor/16x16/apps/org.rozidarude.Launcher.png",
    "/usr/share/icons/hicolor/32x32/apps/org.rozidarude.Launcher.png",
    "/usr/share/icons/hicolor/scalable/apps/org.rozidarude.Launcher.svg",
    "/usr/share/man/man1/rozidarude.1.gz",
]
# Where an administrator puts the organisation's CA for update-ca-certificates.
CA_FILE = "/usr/local/share/ca-certificates/tovel-test-ca.crt"
# A user and a group the test makes, as an administrator would for the people who may change
# the address.
CLERK = "rozidarude-test-clerk"
STAFF = "rozidarude-test-staff"
# Another user, whose file a hostile member of that group aims a link at.
VICTIM = "rozidarude-test-victim"
VICTIMS_FILE = "/var/lib/rozidarude-test-victim/notes.txt"
# The exit status of the throwaway-root child when no such root can be made here.
NO_THROWAWAY_ROOT = 77


def say(text):
    print(f"package test: {text}", flush=True)


class Failure(Exception):
    pass


def expect(condition, text):
    if not condition:
        raise Failure(text)


def run(argv, **options):
    """Runs a command on this machine, failing with its output when it fails."""
    result = subprocess.run(argv, capture_output=True, text=True, **options)
    if result.returncode != 0:
        raise Failure(f"{' '.join(map(str, argv))} exited {result.returncode}:\n{result.stdout}{result.stderr}")
    return result.stdout


# --- building -----------------------------------------------------------------------------------

def program_version():
    for line in (SOURCE / "CMakeLists.txt").read_text().splitlines():
        if line.startswith("project(rozidarude VERSION "):
            return line.split()[2]
    raise Failure("no project version in CMakeLists.txt")


def build_step(argv, out, env, cwd=None):
    """Runs a build command with its output in OUT/build.log, shown in part when it fails."""
    with tempfile.TemporaryFile("w+") as output:
        status = subprocess.run(argv, cwd=cwd, env=env, stdout=output, stderr=subprocess.STDOUT).returncode
        output.seek(0)
        text = output.read()
    # The first build empties OUT, so the log is written once the command is done.
    out.mkdir(parents=True, exist_ok=True)
    with open(out / "build.log", "a") as log:
        log.write(text)
    expect(status == 0, f"{' '.join(argv)} failed; the end of {out / 'build.log'}:\n"
                        + "\n".join(text.splitlines()[-60:]))


def build(out, env):
    """The package as released: its .deb and .changes."""
    started = time.monotonic()
    build_step([str(SOURCE / "scripts/build-deb.sh"), str(out)], out, env)
    debs = sorted(out.glob(f"{PACKAGE}_*.deb"))
    changes = sorted(out.glob(f"{PACKAGE}_*.changes"))
    expect(len(debs) == 1 and len(changes) == 1, f"expected one {PACKAGE}_*.deb and .changes in {out}")
    say(f"built {debs[0].name} in {time.monotonic() - started:.0f} s")
    return debs[0], changes[0]


def rebuild(out, first, env):
    """The same source rebuilt with a higher Debian revision, as an upgrade."""
    version = run(["dpkg-deb", "-f", str(first), "Version"]).strip()
    upgrade_version = f"{version}+rebuild1"
    changelog = out / "src/debian/changelog"
    maintainer = run(["dpkg-parsechangelog", "-l", str(changelog), "-S", "Maintainer"]).strip()
    entry = (f"{PACKAGE} ({upgrade_version}) unstable; urgency=medium\n\n"
             f"  * Rebuilt by the package test to try an upgrade.\n\n"
             f" -- {maintainer}  {time.strftime('%a, %d %b %Y %H:%M:%S +0000', time.gmtime())}\n\n")
    changelog.write_text(entry + changelog.read_text())
    started = time.monotonic()
    # The build tree is kept (-nc): the same program under a higher revision.
    build_step(["dpkg-buildpackage", "-b", "-us", "-uc", "-nc"], out, env, cwd=out / "src")
    second = out / first.name.replace(f"_{version}_", f"_{upgrade_version}_")
    expect(second.exists(), f"the rebuild left no {second.name}")
    say(f"rebuilt {second.name} in {time.monotonic() - started:.0f} s")
    return second


def check_contents(deb):
    """What dpkg will put on the disk, read from the package itself."""
    fields = {name: run(["dpkg-deb", "-f", str(deb), name]).strip() for name in ("Version", "Depends")}
    upstream, _, revision = fields["Version"].rpartition("-")
    expect(upstream == program_version() and revision,
           f"version {fields['Version']} is not the program's {program_version()} with a Debian revision")
    depends = {alternative.split()[0] for part in fields["Depends"].split(",")
               for alternative in part.split("|")}
    for needed in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "bubblewrap", "xdg-dbus-proxy", "glib-networking", "ucf"):
        expect(needed in depends, f"Depends lacks {needed}: {fields['Depends']}")

    entries = {}
    for line in run(["dpkg-deb", "-c", str(deb)]).splitlines():
        # mode owner size date time path [-> target]
        parts = line.split(None, 5)
        path, _, target = parts[5].partition(" -> ")
        entries[path.removeprefix(".").rstrip("/") or "/"] = (parts[0], target)
    mode, target = entries.get(LINK, ("", ""))
    expect(mode.startswith("l") and target == ADDRESS_FILE,
           f"{LINK} is not a link to {ADDRESS_FILE}: {entries.get(LINK)}")
    mode, target = entries.get(SITES_LINK, ("", ""))
    expect(mode.startswith("l") and target == SITES_FILE,
           f"{SITES_LINK} is not a link to {SITES_FILE}: {entries.get(SITES_LINK)}")
    mode, target = entries.get(CERTS_LINK, ("", ""))
    expect(mode.startswith("l") and target == CERTS_FILE,
           f"{CERTS_LINK} is not a link to {CERTS_FILE}: {entries.get(CERTS_LINK)}")
    mode, target = entries.get(COMMAND, ("", ""))
    expect(mode.startswith("l") and os.path.normpath(os.path.join("/usr/bin", target)) == PROGRAM,
           f"{COMMAND} does not lead to {PROGRAM}: {entries.get(COMMAND)}")
    expect(entries.get(PROGRAM, ("",))[0].startswith("-rwxr-xr-x"), f"{PROGRAM} is not an executable file")
    # Anything shipped under /etc would be dpkg's, and removing the package would take it.
    shipped_in_etc = [path for path in entries if path.startswith("/etc")]
    expect(not shipped_in_etc, f"the package ships {shipped_in_etc}; the address file is written by debconf")
    for path in SHARED_FILES:
        expect(path in entries, f"the package lacks {path}")
    say(f"{deb.name}: version {fields['Version']}, {LINK} -> {ADDRESS_FILE}, {COMMAND} -> {PROGRAM}")


def lint(changes):
    say(f"lintian --fail-on error,warning --info {changes.name}")
    result = subprocess.run(["lintian", "--fail-on", "error,warning", "--info", str(changes)],
                            capture_output=True, text=True)
    print(result.stdout, end="", flush=True)
    expect(result.returncode == 0, f"lintian found errors or warnings (exit {result.returncode}):\n{result.stderr}")
    tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
    expect(not tags, f"lintian: {tags}")
    say(f"lintian: no errors, no warnings ({len(result.stdout.splitlines())} informational lines)")


# --- where the package is installed ---------------------------------------------------------------

class Target:
    """A system to install on: this machine (root "/") or a throwaway root entered by chroot.
    Paths are given as the installed system sees them."""

    def __init__(self, root):
        self.root = root

    def host_path(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def argv(self, argv):
        return list(argv) if self.root == "/" else ["chroot", self.root, *argv]

    def run(self, *argv, stdin=None, env=None):
        return run(self.argv(argv), input=stdin, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive", **(env or {})))

    def read(self, path):
        with open(self.host_path(path), "rb") as file:
            return file.read()

    def exists(self, path):
        return os.path.lexists(self.host_path(path))

    def installed_version(self):
        result = subprocess.run(self.argv(["dpkg-query", "-W", "-f", "${Status} ${Version}", PACKAGE]),
                                capture_output=True, text=True)
        words = result.stdout.split()
        return words[3] if result.returncode == 0 and words[:3] == ["install", "ok", "installed"] else None

    def known(self):
        """Whether dpkg knows the package in any state (installed, config files left, ...)."""
        result = subprocess.run(self.argv(["dpkg-query", "-W", "-f", "${db:Status-Status}", PACKAGE]),
                                capture_output=True, text=True)
        return result.returncode == 0 and result.stdout.strip() not in ("", "not-installed")

    def preseed(self, address):
        self.run("debconf-set-selections", stdin=f"{PACKAGE} {QUESTION} string {address}\n")

    def preseed_sites(self, sites):
        self.run("debconf-set-selections", stdin=f"{PACKAGE} {SITES_QUESTION} string {sites}\n")

    def preseed_certificate(self, uri):
        self.run("debconf-set-selections", stdin=f"{PACKAGE} {CERTS_QUESTION} string {uri}\n")

    def reconfigure(self):
        """dpkg-reconfigure without a terminal; its standard error, which says what was refused."""
        result = subprocess.run(self.argv(["dpkg-reconfigure", "-f", "noninteractive", PACKAGE]), text=True,
                                capture_output=True, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        expect(result.returncode == 0, f"dpkg-reconfigure failed: {result.stdout}{result.stderr}")
        return result.stderr

    def install(self, deb):
        inside = f"/tmp/{deb.name}"
        shutil.copy(deb, self.host_path(inside))
        try:
            self.run("apt-get", "install", "-y", "-q", inside)
        finally:
            os.unlink(self.host_path(inside))


class Program:
    """The installed program, started the way a user's desktop starts it, with its own XDG
    folders, as root or as a user with a supplementary group; ended by pid, its engine's
    processes with it."""

    def __init__(self, target, display, folder, user=None, group=None):
        inside = f"/tmp/rozidarude-user-{os.getpid()}-{time.monotonic_ns()}"
        self.home = target.host_path(inside)
        os.makedirs(self.home)
        env = dict(display.env, HOME=inside, XDG_DATA_HOME=f"{inside}/data", XDG_CACHE_HOME=f"{inside}/cache",
                   XDG_CONFIG_HOME=f"{inside}/config")
        if user:
            target.run("chown", f"{user}:{user}", inside)
            # The test's session bus is root's; a bus that cannot be reached keeps GLib from
            # starting one of its own that would outlive the test.
            env["DBUS_SESSION_BUS_ADDRESS"] = f"unix:path={inside}/no-bus"
            argv = target.argv(["setpriv", f"--reuid={user}", f"--regid={user}", f"--groups={group}", COMMAND])
        else:
            argv = target.argv([COMMAND])
        self.log = folder / f"stderr-{len(list(folder.glob('stderr-*')))}.log"
        self.output = open(self.log, "wb")
        self.process = subprocess.Popen(argv, env=env, cwd="/", stdout=subprocess.DEVNULL, stderr=self.output)
        self.display = display

    def wait_dialog(self):
        return wait_for(lambda: self.windows(DIALOG_TITLE), timeout=60, what="the Set Server dialog")[0]

    def windows(self, title):
        """The program's visible windows with exactly this caption, as xdotool's window ids."""
        return [str(window) for window in program_windows(self.display, self.process.pid, title)]

    def stop(self):
        tree = process_tree(self.process.pid)
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.output.close()
        # The engine's processes end with the program; any that lingers is ended by its pid.
        leftover = []
        deadline = time.monotonic() + 10
        for pid in tree[1:]:
            while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
                time.sleep(0.05)
            if os.path.exists(f"/proc/{pid}"):
                leftover.append(pid)
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        shutil.rmtree(self.home, ignore_errors=True)
        expect(not leftover, f"processes of the program outlived it: {leftover}")


def commit_in_dialog(display, dialog, address):
    """Types the address over the dialog's text, as a user does, and presses Enter."""
    display.run("xdotool", "windowactivate", "--sync", dialog)
    display.run("xdotool", "key", "--clearmodifiers", "ctrl+a")
    display.run("xdotool", "type", "--delay", "10", address)
    display.run("xdotool", "key", "Return")


def opens(target, display, server, folder, path, timeout):
    """Starts the installed program and waits for its request for the path."""
    program = Program(target, display, folder)
    try:
        wait_for(lambda: path in server.seen() or program.process.poll() is not None, timeout=timeout,
                 what=f"the installed program to ask for {path}")
        expect(path in server.seen(),
               f"the program ended ({program.process.returncode}) before asking for {path}: "
               f"{program.log.read_text(errors='replace')}")
        # The installed program is the desktop entry's application and keeps the website data
        # folder it has always had.
        window = wait_for(lambda: program.windows(MAIN_TITLE), what="the main window")[0]
        wm_class = display.run("xprop", "-id", window, "WM_CLASS")
        expect('"org.rozidarude.Launcher"' in wm_class, f"the main window's class is not the desktop entry's: {wm_class}")
        data = os.path.join(program.home, "data", "rozidarude")
        expect(os.path.isdir(data), f"no website data in {data}")
    finally:
        program.stop()


class TlsServer:
    """A loopback https server whose certificate, for 127.0.0.1, is signed by a CA of its own:
    an organisation's private CA. Records the paths asked for."""

    def __init__(self, folder):
        self.ca = folder / "tovel-test-ca.crt"
        key, request, certificate, names = (folder / name for name in ("ca.key", "server.csr", "server.crt", "san"))
        server_key = folder / "server.key"
        names.write_text("subjectAltName=IP:127.0.0.1\n")
        run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Tovel test CA",
             "-keyout", str(key), "-out", str(self.ca)])
        run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
             "-keyout", str(server_key), "-out", str(request)])
        run(["openssl", "x509", "-req", "-days", "2", "-in", str(request), "-CA", str(self.ca), "-CAkey", str(key),
             "-CAcreateserial", "-extfile", str(names), "-out", str(certificate)])
        self.requests = []
        recorder = self

        class Handler(QuietHandler):
            def do_GET(self):
                recorder.requests.append(self.path)
                body = b"<!DOCTYPE html><title>Tovel over https</title><p>trusted</p>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, server_key)
        self.server = LoopbackServer(Handler, tls=context)
        self.server.start()

    def url(self, path):
        return self.server.url(path)

    def seen(self):
        return list(self.requests)

    def stop(self):
        self.server.stop()


def install_cycle(target, first, second, folder):
    """Every step of an administrator's life with the package, checked on the target."""
    server = WebServer()
    other = WebServer()
    tls = TlsServer(folder)
    display = Display()
    try:
        if target.known():
            # Only on a CI machine, where an earlier run may have stopped halfway.
            say("purging the package left by an earlier run")
            target.run("dpkg", "--purge", PACKAGE)
        remove_clerk(target)

        preseeded = server.url("/preseeded")
        say(f"preseeding {QUESTION} = {preseeded} and installing {first.name}")
        target.preseed(preseeded)
        target.install(first)
        expect(target.installed_version() == run(["dpkg-deb", "-f", str(first), "Version"]).strip(),
               "the package is not installed")
        expect(target.read(ADDRESS_FILE) == preseeded.encode() + b"\r\n",
               f"{ADDRESS_FILE} holds {target.read(ADDRESS_FILE)!r}, not the preseeded address with CR LF")
        expect(target.run("stat", "-c", "%a %U:%G", CONFIG_FOLDER, ADDRESS_FILE).splitlines()
               == ["755 root:root", "644 root:root"], f"{CONFIG_FOLDER} is not 0755 and {ADDRESS_FILE} 0644, root's")
        expect(target.run("readlink", LINK).strip() == ADDRESS_FILE, f"{LINK} does not lead to {ADDRESS_FILE}")
        expect(target.run("readlink", "-f", COMMAND).strip() == PROGRAM, f"{COMMAND} does not lead to {PROGRAM}")
        for path in SHARED_FILES:
            expect(target.exists(path), f"{path} is not installed")

        say(f"starting {COMMAND}: it must open the preseeded address")
        started = time.monotonic()
        # The first start on a fresh machine builds the font and media caches.
        opens(target, display, server, folder, "/preseeded", timeout=120)
        say(f"the loopback server saw /preseeded {time.monotonic() - started:.1f} s after the start")

        reconfigured = server.url("/reconfigured")
        say(f"dpkg-reconfigure with {QUESTION} = {reconfigured}")
        target.preseed(reconfigured)
        target.run("dpkg-reconfigure", "-f", "noninteractive", PACKAGE)
        expect(target.read(ADDRESS_FILE) == reconfigured.encode() + b"\r\n",
               f"dpkg-reconfigure left {target.read(ADDRESS_FILE)!r}")

        sites = "https://docs.example.com   http://wiki.example.com:8080"
        say(f"dpkg-reconfigure with {SITES_QUESTION} = {sites}")
        target.preseed_sites(sites)
        target.run("dpkg-reconfigure", "-f", "noninteractive", PACKAGE)
        expect(target.read(SITES_FILE) == b"https://docs.example.com\nhttp://wiki.example.com:8080\n",
               f"{SITES_FILE} holds {target.read(SITES_FILE)!r}, not one site a line")
        expect(target.run("stat", "-c", "%a %U:%G", SITES_FILE).strip() == "644 root:root",
               f"{SITES_FILE} is not 0644, root's")
        expect(target.run("readlink", SITES_LINK).strip() == SITES_FILE, f"{SITES_LINK} does not lead to {SITES_FILE}")
        target.preseed_sites("")
        target.run("dpkg-reconfigure", "-f", "noninteractive", PACKAGE)
        expect(not target.exists(SITES_FILE), f"an empty answer left {SITES_FILE}")
        # Written again, for the purge to take.
        target.preseed_sites(sites)
        target.run("dpkg-reconfigure", "-f", "noninteractive", PACKAGE)
        expect(target.exists(SITES_FILE), f"{SITES_FILE} not written again")

        preset_certificate(target, reconfigured)

        edited = server.url("/edited").encode() + b"\r\n"
        say(f"editing {ADDRESS_FILE} by hand, upgrading to {second.name}")
        with open(target.host_path(ADDRESS_FILE), "wb") as file:
            file.write(edited)
        target.install(second)
        expect(target.installed_version() == run(["dpkg-deb", "-f", str(second), "Version"]).strip(),
               "the upgrade is not installed")
        expect(target.read(ADDRESS_FILE) == edited,
               f"the upgrade replaced the edited {ADDRESS_FILE}: {target.read(ADDRESS_FILE)!r}")
        expect(target.run("readlink", LINK).strip() == ADDRESS_FILE, f"the upgrade lost {LINK}")
        opens(target, display, server, folder, "/edited", timeout=60)
        say("the upgraded program opened the edited address")

        hostile_group_member(target, display, server, other, folder, second)

        say("a preseeded answer with a backslash-n in it, which debconf cannot carry whole, is refused")
        before = target.read(ADDRESS_FILE) if target.exists(ADDRESS_FILE) else None
        target.preseed(server.url("/cut\\nshort"))
        result = subprocess.run(target.argv(["dpkg-reconfigure", "-f", "noninteractive", PACKAGE]), text=True,
                                capture_output=True, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        expect(result.returncode == 0, f"dpkg-reconfigure failed: {result.stdout}{result.stderr}")
        expect("holds a line end, a control character or a backslash; it is not written" in result.stderr,
               f"the refusal was not said: {result.stderr}")
        expect((target.read(ADDRESS_FILE) if target.exists(ADDRESS_FILE) else None) == before,
               f"{ADDRESS_FILE} was changed by a refused answer")
        say(f"dpkg-reconfigure said: {result.stderr.strip()}")

        typed = other.url("/put-back-by-hand")
        say(f"the administrator puts an address in {ADDRESS_FILE} by hand")
        with open(target.host_path(ADDRESS_FILE), "wb") as file:
            file.write(typed.encode() + b"\r\n")
        kept, forced = server.url("/fleet-kept"), server.url("/fleet-forced")
        say("new answers meet the administrator's edit: kept without a terminal, written when forced")
        target.preseed(kept)
        target.run("dpkg-reconfigure", "-f", "noninteractive", PACKAGE)
        expect(target.read(ADDRESS_FILE) == typed.encode() + b"\r\n", "a new answer replaced an edited file")
        expect(target.read(ADDRESS_FILE + ".ucf-dist") == kept.encode() + b"\r\n",
               "the new answer was not put beside the edited file")
        target.preseed(forced)
        target.run("dpkg-reconfigure", "-f", "noninteractive", PACKAGE, env={"UCF_FORCE_CONFFNEW": "1"})
        expect(target.read(ADDRESS_FILE) == forced.encode() + b"\r\n", "UCF_FORCE_CONFFNEW=1 did not write the answer")
        stored = target.read(ADDRESS_FILE)

        say("removing the package")
        target.run("apt-get", "remove", "-y", "-q", PACKAGE)
        expect(not target.exists(PROGRAM_FOLDER), f"remove left {PROGRAM_FOLDER}")
        expect(not target.exists(COMMAND), f"remove left {COMMAND}")
        expect(target.exists(ADDRESS_FILE) and target.read(ADDRESS_FILE) == stored,
               f"remove did not keep {ADDRESS_FILE}")

        say("purging the package")
        target.run("apt-get", "purge", "-y", "-q", PACKAGE)
        expect_gone(target)

        say(f"installing {second.name} without an address: the first start must ask")
        target.install(second)
        expect(not target.exists(ADDRESS_FILE), f"{ADDRESS_FILE} written without an address")
        expect(target.exists(CONFIG_FOLDER), f"{CONFIG_FOLDER} is missing")
        first_stored = server.url("/first-stored")
        program = Program(target, display, folder)
        try:
            dialog = program.wait_dialog()
            say(f"storing {first_stored} in that dialog: through the link, into {ADDRESS_FILE}")
            commit_in_dialog(display, dialog, first_stored)
            wait_for(lambda: "/first-stored" in server.seen(), timeout=30, what="the stored address to open")
        finally:
            program.stop()
        expect(target.exists(ADDRESS_FILE) and target.read(ADDRESS_FILE) == first_stored.encode() + b"\r\n",
               f"the first address stored through the link is not in {ADDRESS_FILE}")
        expect(target.run("readlink", LINK).strip() == ADDRESS_FILE, f"storing the first address replaced {LINK}")
        # Back to no address, as the package left it, for the answers that follow.
        target.run("rm", ADDRESS_FILE)

        secure = tls.url("/behind-the-private-ca")
        say(f"an https address through dpkg-reconfigure: {secure}, its certificate from a private CA")
        target.preseed(secure)
        target.run("dpkg-reconfigure", "-f", "noninteractive", PACKAGE)
        expect(target.read(ADDRESS_FILE) == secure.encode() + b"\r\n", "dpkg-reconfigure wrote no address")
        program = Program(target, display, folder)
        try:
            program.wait_dialog()
        finally:
            program.stop()
        expect(tls.seen() == [], f"a page was asked of a server whose certificate is not trusted: {tls.seen()}")
        if target.root == "/":
            # update-ca-certificates cannot take a CA back out of every store it feeds (Java's
            # keystore keeps it), so this machine is not made to trust one.
            say("not trusting a test CA on this machine itself; a throwaway root does that step")
        else:
            say(f"trusting the CA with update-ca-certificates ({CA_FILE})")
            shutil.copy(tls.ca, target.host_path(CA_FILE))
            target.run("update-ca-certificates")
            opens(target, display, tls, folder, "/behind-the-private-ca", timeout=60)

        say("no address any more through dpkg-reconfigure")
        target.preseed("")
        target.run("dpkg-reconfigure", "-f", "noninteractive", PACKAGE)
        expect(not target.exists(ADDRESS_FILE), "an empty answer left the file the package wrote")

        say("purging the package again")
        target.run("dpkg", "--purge", PACKAGE)
        expect_gone(target)
    finally:
        display.stop()
        server.stop()
        other.stop()
        tls.stop()
        if target.root == "/":
            if target.known():
                say("purging the package after a failure")
                subprocess.run(["dpkg", "--purge", PACKAGE], env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
            remove_clerk(target)


def preset_certificate(target, address):
    """The preseeded certificate lands, for the address the program opens, in the file the
    program reads through its link; a slip is refused and said; an empty answer takes it back."""
    say(f"dpkg-reconfigure with {CERTS_QUESTION} = {CERT_URI}")
    target.preseed_certificate(f"  {CERT_URI} ")
    target.reconfigure()
    line = f"{address} {CERT_URI}\n".encode()
    expect(target.run("cat", CERTS_LINK).encode() == line,
           f"{CERTS_LINK} reads {target.run('cat', CERTS_LINK)!r}, not the address and the certificate")
    expect(target.run("readlink", CERTS_LINK).strip() == CERTS_FILE, f"{CERTS_LINK} does not lead to {CERTS_FILE}")
    expect(target.run("stat", "-c", "%a %U:%G", CERTS_FILE).strip() == "644 root:root",
           f"{CERTS_FILE} is not 0644, root's")
    for slip in ("/home/anna/card.pem", "pkcs11:object=Anna Card;type=cert"):
        target.preseed_certificate(slip)
        said = target.reconfigure()
        expect("is no PKCS#11 address (pkcs11:...) without spaces; it is not written" in said,
               f"the refusal of {slip!r} was not said: {said}")
        expect(target.read(CERTS_FILE) == line, f"{CERTS_FILE} was changed by the refused {slip!r}")
    target.preseed_certificate("")
    target.reconfigure()
    expect(not target.exists(CERTS_FILE), f"an empty answer left {CERTS_FILE}")
    # Written again, for the purge to take.
    target.preseed_certificate(CERT_URI)
    target.reconfigure()
    expect(target.read(CERTS_FILE) == line, f"{CERTS_FILE} not written again")


def hostile_group_member(target, display, server, other, folder, deb):
    """The setup an older README advised, /etc/rozidarude opened to a group, with a hostile
    member of that group trying both link attacks: a link planted where ucf writes, aimed at
    /etc/shadow, before root's next dpkg-reconfigure; and the address file replaced by a link to
    another user's file before that user corrects the address in the dialog. Neither write may
    go through; the package makes the folder root's again and says so."""
    target.run("groupadd", STAFF)
    target.run("useradd", "--no-create-home", "--groups", STAFF, CLERK)
    target.run("useradd", "--no-create-home", VICTIM)
    target.run("install", "-d", "-o", VICTIM, "-g", VICTIM, "-m", "0700", os.path.dirname(VICTIMS_FILE))
    target.run("sh", "-c", f"printf 'the notes of {VICTIM}\\n' > {VICTIMS_FILE}")
    target.run("chown", f"{VICTIM}:{VICTIM}", VICTIMS_FILE)
    target.run("chmod", "0600", VICTIMS_FILE)

    def state(path):
        return target.read(path), target.run("stat", "-c", "%a %U:%G %s", path).strip()

    def open_to_the_group():
        say(f"{CONFIG_FOLDER} opened to the group {STAFF} as an older README advised")
        target.run("chgrp", STAFF, CONFIG_FOLDER)
        target.run("chmod", "2775", CONFIG_FOLDER)
        if os.path.isfile(target.host_path(ADDRESS_FILE)) and not os.path.islink(target.host_path(ADDRESS_FILE)):
            target.run("chgrp", STAFF, ADDRESS_FILE)
            target.run("chmod", "664", ADDRESS_FILE)

    def as_member(command):
        target.run("setpriv", f"--reuid={CLERK}", f"--regid={CLERK}", f"--groups={STAFF}", "sh", "-c", command)

    def reconfigure(planted, path):
        """Root's dpkg-reconfigure with a new answer: the folder is made root's again and the
        planted link goes, each said; /etc/shadow and the other user's file stay as they were."""
        target.preseed(server.url(path))
        result = subprocess.run(target.argv(["dpkg-reconfigure", "-f", "noninteractive", PACKAGE]), text=True,
                                capture_output=True, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
        expect(result.returncode == 0, f"dpkg-reconfigure failed: {result.stdout}{result.stderr}")
        say(f"dpkg-reconfigure said: {result.stderr.strip()}")
        expect(state("/etc/shadow") == shadow, f"/etc/shadow was changed: {state('/etc/shadow')[1]}")
        expect(state(VICTIMS_FILE) == victims, f"{VICTIMS_FILE} was changed")
        expect(target.run("stat", "-c", "%a %U:%G", CONFIG_FOLDER).strip() == "755 root:root",
               f"{CONFIG_FOLDER} is still open to others: {target.run('stat', '-c', '%a %U:%G', CONFIG_FOLDER)}")
        expect(f"{CONFIG_FOLDER} could be changed by users other than root" in result.stderr,
               f"making {CONFIG_FOLDER} root's again was not said: {result.stderr}")
        expect(not os.path.islink(target.host_path(planted)), f"the planted link {planted} is still there")
        expect(f"removed {planted}" in result.stderr, f"removing {planted} was not said: {result.stderr}")

    shadow, victims = state("/etc/shadow"), state(VICTIMS_FILE)

    open_to_the_group()
    say(f"the member {CLERK} plants {ADDRESS_FILE}.ucf-dist as a link to /etc/shadow; root reconfigures")
    as_member(f"ln -s /etc/shadow {ADDRESS_FILE}.ucf-dist")
    reconfigure(ADDRESS_FILE + ".ucf-dist", "/after-the-first-attack")

    open_to_the_group()
    say(f"the member replaces {ADDRESS_FILE} by a link to a file of {VICTIM}, who corrects the address "
        "in the dialog: the store must not follow the member's link")
    as_member(f"rm -f {ADDRESS_FILE} && ln -s {VICTIMS_FILE} {ADDRESS_FILE}")
    typed = other.url("/typed-by-the-victim")
    program = Program(target, display, folder, user=VICTIM, group=VICTIM)
    try:
        dialog = program.wait_dialog()
        # The question bears the program's name, as the main window does.
        before = set(program.windows(MAIN_TITLE))
        commit_in_dialog(display, dialog, typed)
        # Not saved: a question offers the address for this run, as its default answer.
        question = wait_for(lambda: sorted(set(program.windows(MAIN_TITLE)) - before), timeout=30,
                            what="the question after the refused save")[0]
        display.run("xdotool", "windowactivate", "--sync", question)
        display.run("xdotool", "key", "Return")
        wait_for(lambda: "/typed-by-the-victim" in other.seen(), timeout=30, what="the typed address to open")
    finally:
        program.stop()
    expect(state(VICTIMS_FILE) == victims, f"{VICTIMS_FILE} was changed through the member's link")
    expect(target.run("readlink", ADDRESS_FILE).strip() == VICTIMS_FILE, "the member's link is not as planted")
    reconfigure(ADDRESS_FILE, "/after-the-second-attack")


def remove_clerk(target):
    """The test's user and group go, also those of an earlier run stopped halfway."""
    subprocess.run(target.argv(["userdel", CLERK]), capture_output=True)
    subprocess.run(target.argv(["userdel", VICTIM]), capture_output=True)
    subprocess.run(target.argv(["rm", "-rf", os.path.dirname(VICTIMS_FILE)]), capture_output=True)
    subprocess.run(target.argv(["groupdel", STAFF]), capture_output=True)


def expect_gone(target):
    for path in (PROGRAM_FOLDER, CONFIG_FOLDER, COMMAND):
        expect(not target.exists(path), f"purge left {path}")
    expect(not target.known(), "dpkg still knows the package after purge")
    expect(target.run("debconf-show", PACKAGE).strip() == "", "purge left the debconf answer")
    hashes = target.host_path("/var/lib/ucf/hashfile")
    for path in (ADDRESS_FILE, SITES_FILE, CERTS_FILE):
        expect(not os.path.exists(hashes) or path not in open(hashes).read(), f"purge left {path} in ucf's records")


# --- the throwaway root ---------------------------------------------------------------------------

def in_throwaway_root(first, second, folder):
    """Runs in a mount namespace of its own (see main): an overlay of / with its changes on a
    tmpfs, which vanish with the namespace when this process ends."""
    base = pathlib.Path(tempfile.mkdtemp(prefix="rozidarude-root-"))
    try:
        # / must hold the system: an overlay of / sees none of the file systems mounted below it.
        for path in ("/usr", "/var", "/etc"):
            if run(["findmnt", "-n", "-o", "TARGET", "-T", path]).strip() != "/":
                say(f"skipping the install: {path} is a file system of its own, which an overlay of / "
                    "would not show")
                return NO_THROWAWAY_ROOT
        try:
            run(["mount", "-t", "tmpfs", "-o", "mode=0755", "tmpfs", str(base)])
            for part in ("upper", "work", "root"):
                (base / part).mkdir()
            run(["mount", "-t", "overlay", "overlay", "-o",
                 f"lowerdir=/,upperdir={base}/upper,workdir={base}/work", str(base / "root")])
        except Failure as error:
            say(f"skipping the install: no overlay of / can be made here ({error})")
            return NO_THROWAWAY_ROOT
        root = base / "root"
        for system in ("/proc", "/sys", "/dev", "/dev/pts", "/dev/shm"):
            run(["mount", "--bind", system, str(root) + system])
        # Sockets are reached through their own file system only: the X server's for the
        # engine's sandbox, which has no abstract sockets, and the session bus's.
        sockets = ["/tmp/.X11-unix"]
        bus = os.environ.get("DBUS_SESSION_BUS_ADDRESS", "")
        if bus.startswith("unix:path="):
            sockets.append(bus.removeprefix("unix:path=").split(",")[0])
        os.makedirs("/tmp/.X11-unix", mode=0o1777, exist_ok=True)
        for socket in sockets:
            run(["mount", "--bind", socket, str(root) + socket])
        say(f"installing in a throwaway root: an overlay of / on a tmpfs at {root}")
        install_cycle(Target(str(root)), first, second, folder)
        return 0
    finally:
        # The namespace's mounts end with it; the empty mount point is all that is left.
        subprocess.run(["umount", "-R", str(base)], capture_output=True)
        shutil.rmtree(base, ignore_errors=True)


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "--throwaway-root":
        first, second, folder = (pathlib.Path(arg) for arg in sys.argv[2:])
        try:
            return in_throwaway_root(first, second, folder)
        except (Failure, AssertionError) as error:
            say(f"FAILED: {error}")
            return 1

    out = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else SOURCE / "build-deb-test").resolve()
    started = time.monotonic()
    # Two parts: the package built and linted; installed, upgraded and purged.
    passed = 0
    skipped = 0
    try:
        # An address in the builder's environment must not end up in the package as a file.
        env = dict(os.environ, ROZIDARUDE_SERVER_ADDRESS="http://leaked-from-the-build.invalid/")
        first, changes = build(out, env)
        check_contents(first)
        lint(changes)
        second = rebuild(out, first, env)
        check_contents(second)
        passed += 1
        folder = out / "run"
        folder.mkdir()
        # A throwaway root first, also on CI: it leaves the machine as it was.
        status = NO_THROWAWAY_ROOT
        if os.geteuid() == 0 and shutil.which("unshare"):
            status = subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable, __file__,
                                     "--throwaway-root", str(first), str(second), str(folder)]).returncode
            if status not in (0, NO_THROWAWAY_ROOT):
                raise Failure("the install in the throwaway root failed")
            passed += status == 0
        if status == NO_THROWAWAY_ROOT:
            if os.environ.get("CI"):
                if os.geteuid() != 0:
                    raise Failure("CI is set but this is not root: the package cannot be installed")
                say("CI is set: installing on this machine, which is thrown away after the run")
                install_cycle(Target("/"), first, second, folder)
                passed += 1
            else:
                skipped += 1
                say("SKIPPED the install, the upgrade and the purge: no throwaway root could be made here "
                    "(that needs root, unshare(1) and an overlay of /), and CI is not set, so this machine "
                    "is not to be changed; run as root, or with CI=true on a machine that is thrown away "
                    "after the run")
    except (Failure, AssertionError) as error:
        say(f"FAILED: {error}")
        print(f"package: {passed} passed, 1 failed", flush=True)
        return 1
    say(f"done in {time.monotonic() - started:.0f} s")
    print(f"package: {passed} passed, 0 failed" + (f", {skipped} skipped" if skipped else ""), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
