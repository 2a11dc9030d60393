"""Signing in the way intranets sign people in: Kerberos on plain http for the configured server
and no other site, and passwords where no keyring can keep them."""

import http.server
import os
import shutil
import ssl
import subprocess
import threading
import time

import pyatspi
import pytest

from harness import accessible_id, find_node, sign_in_route, sign_in_through_prompt, start_at, wait_for
from kerberos import REALM, USER, NegotiateServer, Realm, Unavailable

MAIN = "Tovel (Lokal)"
SIGNED_IN = f"Signed in as {USER}@{REALM}"


def loaded(launcher, title, timeout=30):
    return wait_for(lambda: launcher.document() is not None and launcher.document().name == title,
                    timeout=timeout, what=f"the page {title!r} in the main window")


@pytest.fixture
def realm():
    try:
        kdc = Realm()
    except Unavailable as why:
        pytest.skip(f"no Kerberos realm on loopback: {why}")
    yield kdc
    kdc.stop()


@pytest.fixture
def intranet(realm):
    """The server's site, whose page names the signed-in user and holds a frame of another
    site; the other site demands Negotiate too, and would accept the same ticket."""
    try:
        web = NegotiateServer(realm, {
            "tovel": {"/index.shtml": "<!DOCTYPE html><title>Signed in as <!--#echo var=\"REMOTE_USER\" --></title>"
                                      "<h1>Tovel</h1><iframe src='/frame.html'></iframe>",
                      "/frame.html": "<!DOCTYPE html><title>frame</title>"},
            "other": {"/index.html": "<!DOCTYPE html><title>Other site</title>"},
        })
    except Unavailable as why:
        pytest.skip(f"no web server demanding Negotiate: {why}")
    yield web
    web.stop()


def use_ticket(launcher, realm):
    """The program runs as after a login that got the user a ticket."""
    launcher.env.update(KRB5_CONFIG=realm.config, KRB5CCNAME=realm.ccache)
    launcher.env.pop("SOUP_GSSAPI_TRUSTED_URIS", None)


def test_kerberos_signs_in_to_the_server_over_http_and_no_other_site_gets_the_ticket(launcher, realm, intranet):
    use_ticket(launcher, realm)
    other = intranet.url("other", "/index.html")
    # The server's frame page sends the frame on to the other site, as pages of intranets do.
    frame = os.path.join(intranet.folder, "tovel", "frame.html")
    with open(frame, "w") as out:
        out.write(f"<!DOCTYPE html><title>frame</title><script>location.replace({other!r})</script>")
    launcher.address_file.write_bytes(intranet.url("tovel", "/index.shtml").encode() + b"\r\n")
    launcher.start()
    launcher.wait_window(MAIN)
    loaded(launcher, SIGNED_IN)
    assert (f"{USER}@{REALM}", 200, "/index.shtml", True) in intranet.requests("tovel")
    # The other site was asked, refused, and never sent a ticket.
    wait_for(lambda: intranet.requests("other"), timeout=30, what="the other site to be asked")
    assert all(status == 401 and not authorization and user == "-"
               for user, status, path, authorization in intranet.requests("other")), intranet.requests("other")
    assert "HTTP/localhost@" + REALM in realm.tickets()  # the ticket the program asked for


def test_a_list_of_kerberos_sites_set_by_the_administrator_is_kept(launcher, realm, intranet):
    use_ticket(launcher, realm)
    # The administrator trusts only the other site: the server's page gets no ticket.
    launcher.env["SOUP_GSSAPI_TRUSTED_URIS"] = intranet.url("other", "")
    launcher.address_file.write_bytes(intranet.url("tovel", "/index.shtml").encode() + b"\r\n")
    launcher.start()
    launcher.wait_window(MAIN)
    wait_for(lambda: any(status == 401 for _, status, _, _ in intranet.requests("tovel")), timeout=30,
             what="the server to refuse the page")
    loaded(launcher, "401 Unauthorized")
    assert not any(authorization for _, _, _, authorization in intranet.requests("tovel")), \
        intranet.requests("tovel")


def test_a_page_that_hangs_after_the_sign_in_is_told_as_awaited(launcher, server):
    """The prompt holds the navigation's watch only while it shows: a page that has the
    credentials and then takes its time is told as any slow page of a server that is there."""
    signed_in = sign_in_route("anna", "pa55word")
    release = threading.Event()

    def route(request):
        if request.headers.get("Authorization") == signed_in.expected:
            release.wait(180)
        return signed_in(request)
    server.routes["/secure"] = route
    window = start_at(launcher, server, "/secure")
    try:
        sign_in_through_prompt(launcher, window, server, "/secure", "anna", "pa55word", signed_in.expected)
        # The program gives up after 20 s; the bound leaves room for a busy machine.
        wait_for(lambda: "has not answered yet after 20 seconds" in (bar_text(launcher) or ""), timeout=60,
                 what="the bar to say that the page is awaited")
    finally:
        release.set()


def test_without_a_keyring_the_sign_in_prompt_does_not_offer_to_remember_and_says_so_once(launcher, server):
    # The tests' session bus runs no Secret Service and cannot start one.
    route = sign_in_route("anna", "pa55word")
    server.routes["/secure"] = route
    window = start_at(launcher, server, "/secure")
    said = "passwords cannot be remembered"
    wait_for(lambda: said in launcher.log.read_text(errors="replace"), timeout=30,
             what="stderr to say passwords cannot be kept")
    # Signing in still works, and the sentence is not repeated for the next prompt.
    sign_in_through_prompt(launcher, window, server, "/secure", "anna", "pa55word", route.expected)
    loaded(launcher, "Signed in")
    assert launcher.log.read_text(errors="replace").count(said) == 1


def bar_text(launcher):
    frame = launcher.frame(MAIN)
    node = find_node(frame, lambda n: n.getRoleName() == "alert") if frame else None
    if node is None or not node.getState().contains(pyatspi.STATE_SHOWING):
        return None
    return node.name


def openssl(*argv):
    subprocess.run(["openssl", *argv], check=True, capture_output=True)


def can_trust_a_test_authority():
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"], capture_output=True)
    return probe.returncode == 0


class ClientCertificateServer:
    """An https server on loopback that requires a client certificate issued by its test
    authority, and logs the subject of each request's certificate. Its own certificate is
    trusted by a program started with `wrapper` alone (a mount namespace of its own, where the
    system's authority file holds the test authority too); the machine's trust is not touched."""

    def __init__(self, folder):
        self.folder = folder
        folder.mkdir(parents=True, exist_ok=True)
        self.ca_key, self.ca = folder / "ca.key", folder / "ca.pem"
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=Tovel Test CA",
                "-keyout", str(self.ca_key), "-out", str(self.ca))
        key, cert = self.issue("/CN=127.0.0.1", "server", "subjectAltName=IP:127.0.0.1\n")
        self.subjects = []  # the client certificate's subject, per request
        served = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                subject = dict(part[0] for part in self.connection.getpeercert()["subject"])
                served.subjects.append((self.path, subject.get("commonName")))
                # The page's parts come on further connections, each asked for the certificate.
                parts = "".join(f"<img src='/part{number}.png' alt=''>" for number in range(4))
                body = f"<!DOCTYPE html><title>Orders</title><h1>Orders</h1>{parts}".encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        context.verify_mode = ssl.CERT_REQUIRED
        context.load_verify_locations(self.ca)
        # The handshake runs in each request's own thread: one that waits for the user's PIN must
        # not hold up the server's accepting, nor its stopping.
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True, do_handshake_on_connect=False)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        store = folder / "ca-certificates.crt"
        store.write_bytes(open("/etc/ssl/certs/ca-certificates.crt", "rb").read() + self.ca.read_bytes())
        self.wrapper = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                        f"mount --bind '{store}' /etc/ssl/certs/ca-certificates.crt && exec \"$0\""]

    def issue(self, subject, name, extensions=""):
        """A key and a certificate for the subject, issued by the test authority."""
        key, request, cert = (self.folder / f"{name}.{kind}" for kind in ("key", "req", "pem"))
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", subject, "-keyout", str(key), "-out", str(request))
        argv = ["x509", "-req", "-in", str(request), "-CA", str(self.ca), "-CAkey", str(self.ca_key),
                "-CAcreateserial", "-days", "1", "-out", str(cert)]
        if extensions:
            (self.folder / f"{name}.cnf").write_text(extensions)
            argv += ["-extfile", str(self.folder / f"{name}.cnf")]
        openssl(*argv)
        return key, cert

    @property
    def origin(self):
        return f"https://127.0.0.1:{self.httpd.server_address[1]}"

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class SoftToken:
    """A software token standing in for a smart card: softhsm2, whose package registers it with
    p11-kit, with a token folder of the test's own named by SOFTHSM2_CONF."""

    PIN = "4711"

    def __init__(self, folder):
        tokens = folder / "tokens"
        tokens.mkdir(parents=True)
        self.config = folder / "softhsm2.conf"
        self.config.write_text(f"directories.tokendir = {tokens}\nobjectstore.backend = file\n")
        self.env = dict(os.environ, SOFTHSM2_CONF=str(self.config), GNUTLS_PIN=self.PIN, GNUTLS_SO_PIN="0815")

    def create(self, label):
        subprocess.run(["softhsm2-util", "--init-token", "--free", "--label", label, "--pin", self.PIN,
                        "--so-pin", "0815"], env=self.env, check=True, capture_output=True)
        self.token = "pkcs11:token=" + label.replace(" ", "%20")

    def store(self, key, cert, label, number="01"):
        """The key and certificate as one object pair, found by its label and id; returns the
        certificate's URI."""
        for kind, path in (("--load-privkey", key), ("--load-certificate", cert)):
            subprocess.run(["p11tool", "--login", "--write", kind, str(path), "--label", label, "--id", number,
                            self.token], env=self.env, check=True, capture_output=True)
        return f"{self.token};id=%{number};object={label};type=cert"

    def use(self, launcher):
        launcher.env["SOFTHSM2_CONF"] = str(self.config)


@pytest.fixture
def certificate_server(tmp_path):
    if not can_trust_a_test_authority():
        pytest.skip("no private mount namespace here to trust a test authority without touching the machine")
    served = ClientCertificateServer(tmp_path / "authority")
    yield served
    served.stop()


@pytest.fixture
def token(tmp_path):
    if not shutil.which("softhsm2-util") or not shutil.which("p11tool"):
        pytest.skip("no software token (softhsm2, gnutls-bin) here")
    return SoftToken(tmp_path / "token")


def test_a_server_that_requires_a_client_certificate_is_named_as_such_when_none_is_found(launcher, certificate_server,
                                                                                         token):
    """With no certificate to offer, the bar names the real reason: the server's wish for the
    user's certificate, not its own certificate."""
    token.use(launcher)  # an empty token folder: no card in any reader
    launcher.address_file.write_bytes(f"{certificate_server.origin}/orders".encode() + b"\r\n")
    launcher.start(wrapper=certificate_server.wrapper)
    said = wait_for(lambda: bar_text(launcher), timeout=30, what="the bar to say why the page failed")
    assert "asks for a client certificate and none was found" in said, said
    assert "not trusted" not in said, said
    assert certificate_server.subjects == [], "no request passes without the certificate the server requires"


def test_an_untrusted_server_that_asks_for_a_client_certificate_is_named_untrusted(launcher, tmp_path):
    """The server's own certificate comes first: the authority behind it is not the system's."""
    served = ClientCertificateServer(tmp_path / "authority")
    try:
        launcher.address_file.write_bytes(f"{served.origin}/orders".encode() + b"\r\n")
        launcher.start()
        said = wait_for(lambda: bar_text(launcher), timeout=30, what="the bar to say why the page failed")
        assert "certificate is not trusted" in said, said
        assert served.subjects == []
    finally:
        served.stop()


def dialog(launcher, wanted_id):
    """The program's own question with this accessible id, while it shows."""
    app = launcher.application()
    for index in range(app.childCount):
        child = app.getChildAtIndex(index)
        if child is not None and child.getRoleName() == "dialog" and \
                accessible_id(child) == wanted_id and child.getState().contains(pyatspi.STATE_SHOWING):
            return child
    return None


def press(node, name):
    button = find_node(node, lambda n: n.getRoleName() == "push button" and n.name.replace("_", "") == name)
    button.queryAction().doAction(0)


def shoot(launcher, title, path):
    """A picture of the screen once the question's window shows, to look at."""
    launcher.wait_window(title)
    time.sleep(1)  # drawn after it is mapped
    launcher.display.screenshot(path)


def answer_pin(launcher, pin, screenshot=None):
    question = wait_for(lambda: dialog(launcher, "ClientCertificatePin"), timeout=30, what="the PIN question")
    assert question.name == f"PIN for {launcher.origin}", question.name
    entry = find_node(question, lambda n: accessible_id(n) == "PinEntry")
    entry.queryEditableText().setTextContents(pin)
    if screenshot:
        shoot(launcher, question.name, screenshot)
    press(question, "OK")
    wait_for(lambda: dialog(launcher, "ClientCertificatePin") is None, what="the PIN question to close")


def test_a_certificate_on_a_smart_card_is_chosen_once_and_signs_in_with_its_pin(launcher, certificate_server, token,
                                                                              tmp_path):
    key, cert = certificate_server.issue("/CN=Anna Example", "anna")
    token.create("Anna Card")
    token.store(key, cert, "anna")
    token.use(launcher)
    launcher.origin = certificate_server.origin
    launcher.address_file.write_bytes(f"{certificate_server.origin}/orders".encode() + b"\r\n")
    launcher.start(wrapper=certificate_server.wrapper)
    launcher.wait_window(MAIN)

    choice = wait_for(lambda: dialog(launcher, "ClientCertificateChoice"), timeout=30,
                      what="the question which certificate to use")
    assert choice.name == f"Certificate for {certificate_server.origin}", choice.name
    offered = find_node(choice, lambda n: n.getRoleName() == "radio button")
    assert offered.name == "Anna Example", offered.name
    assert "Tovel Test CA" in offered.description and "Anna Card" in offered.description, offered.description
    shoot(launcher, choice.name, tmp_path / "certificate-choice.png")
    press(choice, "OK")
    answer_pin(launcher, SoftToken.PIN, screenshot=tmp_path / "certificate-pin.png")
    loaded(launcher, "Orders")
    assert ("/orders", "Anna Example") in certificate_server.subjects, certificate_server.subjects
    wait_for(lambda: len(certificate_server.subjects) >= 5, what="the page's parts")
    assert set(certificate_server.subjects) == {("/orders", "Anna Example")} | {
        (f"/part{number}.png", "Anna Example") for number in range(4)}, certificate_server.subjects
    assert dialog(launcher, "ClientCertificatePin") is None, "the PIN is asked once"
    assert dialog(launcher, "ClientCertificateChoice") is None, "the certificate is chosen once"
    kept = (launcher.data_folder / "client-certificates").read_text()
    assert kept.startswith(certificate_server.origin + "\tpkcs11:") and "object=anna" in kept, kept

    # The next start gives the same certificate without asking which; the card asks for its PIN.
    launcher.stop()
    certificate_server.subjects.clear()
    launcher.start(wrapper=certificate_server.wrapper)
    launcher.wait_window(MAIN)
    answer_pin(launcher, SoftToken.PIN)
    loaded(launcher, "Orders")
    assert ("/orders", "Anna Example") in certificate_server.subjects, certificate_server.subjects
    assert dialog(launcher, "ClientCertificateChoice") is None


def test_a_server_chosen_while_the_program_runs_gets_the_ticket_from_the_next_start(launcher, realm, intranet):
    """The engine reads the Kerberos sites once: the new server is told on stderr, refused
    until the program starts again, and signed in then."""
    use_ticket(launcher, realm)
    launcher.address_file.write_bytes(intranet.url("tovel", "/index.shtml").encode() + b"\r\n")
    window = launcher.start().wait_window(MAIN)
    loaded(launcher, SIGNED_IN)
    launcher.context_command(window, "Set Server\u2026")
    launcher.wait_window("Set Server")
    other = intranet.url("other", "/index.html")
    wait_for(lambda: launcher.control("Set Server", "Text1") is not None, what="the text box")
    launcher.control("Set Server", "Text1").queryEditableText().setTextContents(other)
    wait_for(lambda: launcher.text_of("Set Server", "Text1") == other, what="the typed address")
    launcher.control("Set Server", "OKButton").queryAction().doAction(0)
    wait_for(lambda: intranet.requests("other"), timeout=30, what="the new server to be asked")
    wait_for(lambda: "works from the program's next start" in launcher.log.read_text(errors="replace"),
             what="stderr to say when the new server gets the ticket")
    assert not any(authorization for _, _, _, authorization in intranet.requests("other"))

    launcher.stop()
    launcher.start().wait_window(MAIN)
    loaded(launcher, "Other site")
    assert (f"{USER}@{REALM}", 200, "/index.html", True) in intranet.requests("other")


def test_the_desktops_browser_opened_for_a_link_gets_no_kerberos_list_of_the_programs(launcher, server, tmp_path):
    """The list is the program's own: a browser it starts for a link elsewhere must not be
    limited to (or opened up for) the program's sites."""
    log = tmp_path / "handled.txt"
    script = tmp_path / "handler.sh"
    script.write_text(f"#!/bin/sh\nprintf '%s %s\\n' \"$1\" \"${{SOUP_GSSAPI_TRUSTED_URIS-unset}}\" >> '{log}'\n")
    script.chmod(0o755)
    applications = tmp_path / "data" / "applications"
    applications.mkdir(parents=True)
    (applications / "rz-env-handler.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Environment handler\nNoDisplay=true\n"
        f"Exec={script} %u\nMimeType=x-scheme-handler/http;\n")
    (tmp_path / "config").mkdir(exist_ok=True)
    (tmp_path / "config" / "mimeapps.list").write_text(
        "[Default Applications]\nx-scheme-handler/http=rz-env-handler.desktop\n")
    elsewhere = "http://127.0.0.2:8080/news"
    server.documents["/"] = f"<!DOCTYPE html><title>Links</title><a href='{elsewhere}'>Elsewhere</a>"
    window = start_at(launcher, server)
    link = wait_for(lambda: launcher.document() is not None and launcher.document().name == "Links"
                    and find_node(launcher.document(), lambda n: n.getRoleName() == "link"), what="the link")
    # The program's own engine has the list: the server's site.
    engine = [pid for pid in launcher.tree() if "WebKitNetworkProcess" in open(f"/proc/{pid}/cmdline").read()]
    assert engine, "the engine's network process runs"
    environment = open(f"/proc/{engine[0]}/environ", "rb").read().split(b"\0")
    assert f"SOUP_GSSAPI_TRUSTED_URIS={server.url('')}".encode() in environment
    box = link.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    run = launcher.display.run
    run("xdotool", "windowactivate", "--sync", str(window))
    run("xdotool", "mousemove", str(box.x + min(box.width // 2, 20)), str(box.y + box.height // 2), "click", "1")
    wait_for(lambda: log.exists() and log.read_text().strip(), what="the link handed to the desktop's browser")
    assert log.read_text().splitlines() == [f"{elsewhere} unset"]


def test_the_administrators_certificate_for_the_server_wins_over_the_users_choice(launcher, certificate_server,
                                                                                  token):
    token.create("Office Card")
    anna = token.store(*certificate_server.issue("/CN=Anna Example", "anna"), "anna", "01")
    bob = token.store(*certificate_server.issue("/CN=Bob Example", "bob"), "bob", "02")
    token.use(launcher)
    launcher.origin = certificate_server.origin
    # The user once chose Bob's; the administrator names Anna's beside the address file.
    launcher.data_folder.mkdir(parents=True, exist_ok=True)
    (launcher.data_folder / "client-certificates").write_text(f"{certificate_server.origin}\t{bob}\n")
    (launcher.folder / "client-certificates").write_text(
        f"# the office's card\n{certificate_server.origin}/  {anna}\nnot-a-site {bob}\n")
    launcher.address_file.write_bytes(f"{certificate_server.origin}/orders".encode() + b"\r\n")
    launcher.start(wrapper=certificate_server.wrapper)
    launcher.wait_window(MAIN)
    answer_pin(launcher, SoftToken.PIN)
    loaded(launcher, "Orders")
    assert ("/orders", "Anna Example") in certificate_server.subjects, certificate_server.subjects
    assert {name for _, name in certificate_server.subjects} == {"Anna Example"}, certificate_server.subjects
    assert dialog(launcher, "ClientCertificateChoice") is None
    # The line that names no site is left out and named.
    assert "line 3, \"not-a-site" in launcher.log.read_text(errors="replace"), launcher.log.read_text()


def test_a_kept_certificate_the_server_refuses_is_told_and_forgotten(launcher, certificate_server, token, tmp_path):
    # A certificate of another authority than the one the server accepts.
    other = ClientCertificateServer(tmp_path / "other-authority")
    other.stop()
    token.create("Old Card")
    old = token.store(*other.issue("/CN=Anna Old", "anna-old"), "anna-old")
    token.use(launcher)
    launcher.origin = certificate_server.origin
    launcher.data_folder.mkdir(parents=True, exist_ok=True)
    kept = launcher.data_folder / "client-certificates"
    kept.write_text(f"{certificate_server.origin}\t{old}\nhttps://elsewhere.example\t{old}\n")
    launcher.address_file.write_bytes(f"{certificate_server.origin}/orders".encode() + b"\r\n")
    launcher.start(wrapper=certificate_server.wrapper)
    launcher.wait_window(MAIN)
    answer_pin(launcher, SoftToken.PIN)
    said = wait_for(lambda: bar_text(launcher), timeout=30, what="the bar to say why the page failed")
    assert "did not accept your client certificate" in said, said
    assert certificate_server.subjects == []
    # Forgotten for this server alone: the next try asks which certificate to use.
    assert kept.read_text() == f"https://elsewhere.example\t{old}\n"
    assert dialog(launcher, "ClientCertificateChoice") is None


def test_cancelling_the_pin_loads_nothing_and_says_why(launcher, certificate_server, token):
    token.create("Anna Card")
    anna = token.store(*certificate_server.issue("/CN=Anna Example", "anna"), "anna")
    token.use(launcher)
    launcher.origin = certificate_server.origin
    launcher.data_folder.mkdir(parents=True, exist_ok=True)
    (launcher.data_folder / "client-certificates").write_text(f"{certificate_server.origin}\t{anna}\n")
    launcher.address_file.write_bytes(f"{certificate_server.origin}/orders".encode() + b"\r\n")
    launcher.start(wrapper=certificate_server.wrapper)
    launcher.wait_window(MAIN)
    question = wait_for(lambda: dialog(launcher, "ClientCertificatePin"), timeout=30, what="the PIN question")
    press(question, "Cancel")
    said = wait_for(lambda: bar_text(launcher), timeout=30, what="the bar to say why the page failed")
    assert "smart card's PIN was not given" in said, said
    assert certificate_server.subjects == []
    # The choice stays: declining the PIN is no failure of the certificate.
    assert (launcher.data_folder / "client-certificates").read_text() == f"{certificate_server.origin}\t{anna}\n"
