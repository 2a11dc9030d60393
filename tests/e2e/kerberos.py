"""A Kerberos realm on loopback for the end-to-end tests: a KDC and an Apache web server that
demands Negotiate, each started with its own configuration in a temporary folder. Nothing of the
machine's own Kerberos or Apache configuration is read or touched: every tool gets KRB5_CONFIG,
KRB5_KDC_PROFILE and KRB5CCNAME pointing into the folder, Apache gets its own configuration file,
pid file and ports picked at run time."""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

REALM = "TOVEL.TEST"
USER = "anna"
PASSWORD = "Kerberos-test-1"
HOST = "localhost"  # the name the web server's service principal is made for

APACHE = "/usr/sbin/apache2"
MODULES = "/usr/lib/apache2/modules"


class Unavailable(Exception):
    """A piece of the realm cannot start here; the tests skip with this reason."""


def _free_port():
    """A loopback port free for TCP and UDP both (the KDC listens on both)."""
    for _ in range(50):
        with socket.socket() as tcp, socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
            tcp.bind(("127.0.0.1", 0))
            port = tcp.getsockname()[1]
            try:
                udp.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port
    raise Unavailable("no loopback port free for both TCP and UDP")


def _wait_port(port, process, what, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise Unavailable(f"{what} ended at start with status {process.returncode}")
        with socket.socket() as probe:
            if probe.connect_ex(("127.0.0.1", port)) == 0:
                return
        time.sleep(0.1)
    raise Unavailable(f"{what} did not listen on port {port} within {timeout} s")


class Realm:
    """The KDC with a user and the web server's service key, and the user's ticket."""

    def __init__(self):
        for tool in ("krb5kdc", "kdb5_util", "kadmin.local", "kinit", "klist"):
            if shutil.which(tool) is None and not os.path.exists(f"/usr/sbin/{tool}"):
                raise Unavailable(f"{tool} is not installed (krb5-kdc, krb5-admin-server, krb5-user)")
        # Apache's workers run as another user: the folder and its files are readable by all,
        # under /tmp rather than pytest's private folder.
        self.folder = tempfile.mkdtemp(prefix="rozidarude-krb5-")
        os.chmod(self.folder, 0o755)
        self.kdc = None
        self.port = _free_port()
        self.config = os.path.join(self.folder, "krb5.conf")
        self.ccache = "FILE:" + os.path.join(self.folder, "ccache")
        self.keytab = os.path.join(self.folder, "http.keytab")
        with open(self.config, "w") as out:
            out.write(f"""[libdefaults]
 default_realm = {REALM}
 dns_lookup_kdc = false
 dns_lookup_realm = false
 dns_canonicalize_hostname = false
 rdns = false
[realms]
 {REALM} = {{
  kdc = 127.0.0.1:{self.port}
 }}
[domain_realm]
 {HOST} = {REALM}
""")
        self.profile = os.path.join(self.folder, "kdc.conf")
        with open(self.profile, "w") as out:
            out.write(f"""[kdcdefaults]
 kdc_listen = 127.0.0.1:{self.port}
 kdc_tcp_listen = 127.0.0.1:{self.port}
[realms]
 {REALM} = {{
  database_name = {self.folder}/principal
  key_stash_file = {self.folder}/stash
  acl_file = {self.folder}/kadm5.acl
  kdc_listen = 127.0.0.1:{self.port}
  kdc_tcp_listen = 127.0.0.1:{self.port}
 }}
[logging]
 kdc = FILE:{self.folder}/kdc.log
""")
        self.env = dict(os.environ, KRB5_CONFIG=self.config, KRB5_KDC_PROFILE=self.profile,
                        KRB5CCNAME=self.ccache, KRB5RCACHETYPE="none")
        try:
            self._run("kdb5_util", "create", "-s", "-r", REALM, "-P", "master-key-of-the-test")
            self._run("kadmin.local", "-q", f"addprinc -pw {PASSWORD} {USER}")
            self._run("kadmin.local", "-q", f"addprinc -randkey HTTP/{HOST}")
            self._run("kadmin.local", "-q", f"ktadd -k {self.keytab} HTTP/{HOST}")
            os.chmod(self.keytab, 0o644)
            self.kdc = subprocess.Popen(["krb5kdc", "-n"], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(self.folder, "kdc.stderr"), "wb"))
            _wait_port(self.port, self.kdc, "the KDC")
            login = subprocess.run(["kinit", f"{USER}@{REALM}"], input=PASSWORD + "\n", text=True,
                                   env=self.env, capture_output=True, timeout=30)
            if login.returncode != 0:
                raise Unavailable(f"kinit failed: {login.stderr.strip()}")
        except Exception:
            self.stop()
            raise

    def _run(self, *argv):
        result = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise Unavailable(f"{' '.join(argv[:2])} failed: {result.stderr.strip()}")
        return result.stdout

    def tickets(self):
        """klist's listing of the user's ticket cache."""
        return subprocess.run(["klist"], env=self.env, capture_output=True, text=True).stdout

    def stop(self):
        if self.kdc is not None and self.kdc.poll() is None:
            self.kdc.send_signal(signal.SIGTERM)
            try:
                self.kdc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.kdc.kill()
                self.kdc.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class NegotiateServer:
    """Apache with mod_auth_gssapi on loopback ports of its own, each demanding Negotiate.
    Every request is logged as: port, signed-in user ("-" for none), status, path, and whether
    an Authorization header came."""

    def __init__(self, realm, sites):
        """sites: {name: {path: html}}; a page named "*.shtml" may show the signed-in user with
        <!--#echo var="REMOTE_USER" -->."""
        if not os.path.exists(APACHE) or not os.path.exists(f"{MODULES}/mod_auth_gssapi.so"):
            raise Unavailable("apache2 and libapache2-mod-auth-gssapi are not installed")
        self.folder = os.path.join(realm.folder, "apache")
        os.makedirs(self.folder)
        self.ports = {}
        self.process = None
        self.log = os.path.join(self.folder, "access.log")
        hosts = []
        for name, pages in sites.items():
            port = _free_port()
            self.ports[name] = port
            root = os.path.join(self.folder, name)
            os.makedirs(root)
            for path, html in pages.items():
                with open(os.path.join(root, path.lstrip("/")), "w") as out:
                    out.write(html)
            hosts.append(f"""Listen 127.0.0.1:{port}
<VirtualHost 127.0.0.1:{port}>
  DocumentRoot {root}
  <Directory {root}>
    Options +Includes
    <FilesMatch "\\.shtml$">
      SetOutputFilter INCLUDES
      ForceType text/html
    </FilesMatch>
    AuthType GSSAPI
    AuthName "Tovel"
    GssapiCredStore keytab:{realm.keytab}
    GssapiBasicAuth Off
    Require valid-user
  </Directory>
</VirtualHost>
""")
        config = os.path.join(self.folder, "apache.conf")
        with open(config, "w") as out:
            out.write(f"""ServerRoot {self.folder}
ServerName {HOST}
PidFile {self.folder}/apache.pid
DefaultRuntimeDir {self.folder}
Mutex file:{self.folder} default
ErrorLog {self.folder}/error.log
LogLevel info
User nobody
Group nogroup
LoadModule mpm_event_module {MODULES}/mod_mpm_event.so
LoadModule authn_core_module {MODULES}/mod_authn_core.so
LoadModule authz_core_module {MODULES}/mod_authz_core.so
LoadModule authz_user_module {MODULES}/mod_authz_user.so
LoadModule include_module {MODULES}/mod_include.so
LoadModule auth_gssapi_module {MODULES}/mod_auth_gssapi.so
LogFormat "%p %u %>s %U %{{Authorization}}i" test
CustomLog {self.log} test
{''.join(hosts)}""")
        self.process = subprocess.Popen([APACHE, "-f", config, "-DFOREGROUND"], env=realm.env,
                                        stdout=subprocess.DEVNULL,
                                        stderr=open(os.path.join(self.folder, "stderr"), "wb"))
        try:
            for name, port in self.ports.items():
                _wait_port(port, self.process, "Apache")
        except Exception:
            self.stop()
            raise

    def url(self, name, path="/"):
        return f"http://{HOST}:{self.ports[name]}{path}"

    def requests(self, name):
        """(user, status, path, authorization sent) of each request to a site, in order."""
        if not os.path.exists(self.log):
            return []
        found = []
        with open(self.log) as log:
            for line in log:
                port, user, status, path, authorization = line.rstrip("\n").split(" ", 4)
                if int(port) == self.ports[name]:
                    found.append((user, int(status), path, authorization != "-"))
        return found

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
