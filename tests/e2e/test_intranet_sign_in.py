"""Signing in the way intranets sign people in: Kerberos on plain http for the configured server
and no other site, and passwords where no keyring can keep them."""

import os

import pytest

from harness import find_node, sign_in_route, start_at, wait_for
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


def test_without_a_keyring_the_sign_in_prompt_does_not_offer_to_remember_and_says_so_once(launcher, server):
    # The tests' session bus runs no Secret Service and cannot start one.
    route = sign_in_route("anna", "pa55word")
    server.routes["/secure"] = route
    window = start_at(launcher, server, "/secure")
    run = launcher.display.run
    said = "passwords cannot be remembered"
    wait_for(lambda: said in launcher.log.read_text(errors="replace"), timeout=30,
             what="stderr to say passwords cannot be kept")
    # Signing in still works, and the sentence is not repeated for the next prompt.
    for attempt in range(3):
        run("xdotool", "windowactivate", "--sync", str(window))
        run("xdotool", "type", "anna")
        run("xdotool", "key", "Tab")
        run("xdotool", "type", "pa55word")
        run("xdotool", "key", "Return")
        try:
            wait_for(lambda: any(h.get("Authorization") == route.expected for h in server.headers_of("/secure")),
                     timeout=5, what="the credentials")
            break
        except AssertionError:
            continue
    loaded(launcher, "Signed in")
    assert launcher.log.read_text(errors="replace").count(said) == 1
