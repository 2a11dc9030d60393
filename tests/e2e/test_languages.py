"""The program in the user's language: its own texts in German under a German locale while the
names it is known by stay as they are, and pages told the user's languages."""

import json
import urllib.parse

import pytest

from harness import closed_port, find_node, page, start_at, wait_for

MAIN = "Tovel (Lokal)"
DIALOG = "Set Server"
LOCALE_VARIABLES = ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")


def speak(launcher, **variables):
    """The program's locale variables, exactly these."""
    for name in LOCALE_VARIABLES:
        launcher.env.pop(name, None)
    launcher.env.update(variables)


def alert(launcher):
    frame = launcher.frame(MAIN)
    return find_node(frame, lambda n: n.getRoleName() == "alert") if frame else None


def test_in_german_the_bar_speaks_german_and_the_dialog_keeps_its_own_texts(launcher):
    speak(launcher, LANG="de_DE.UTF-8")
    address = f"http://127.0.0.1:{closed_port()}/app"
    launcher.address_file.write_bytes(address.encode() + b"\r\n")
    launcher.start()
    launcher.wait_window(MAIN)
    launcher.wait_window(DIALOG, timeout=30)
    sentence = f"{address} ist nicht erreichbar: Der Server hat die Verbindung abgelehnt."
    wait_for(lambda: alert(launcher) is not None and sentence in alert(launcher).name,
             what="the bar's sentence in German")
    dialog = launcher.frame(DIALOG)
    buttons = sorted(n.name for n in [find_node(dialog, lambda n, name=name: n.getRoleName() == "push button"
                                                and n.name == name) for name in ("OK", "Cancel")] if n)
    assert buttons == ["Cancel", "OK"], "the dialog's buttons keep their names in every language"
    assert launcher.frame(MAIN) is not None and launcher.frame(DIALOG) is not None


# What the program's locale variables make the pages hear: (variables, Accept-Language,
# navigator.languages). The engine puts only the first language into navigator.languages.
LANGUAGE_CASES = [
    ({"LANG": "de_DE.UTF-8"}, "de-DE,de;q=0.90,en;q=0.80", ["de-DE"]),
    ({"LANG": "C.UTF-8"}, "en", ["en"]),
    ({"LANGUAGE": "fr_FR:it", "LANG": "de_DE.UTF-8"},
     "fr-FR,fr;q=0.90,it;q=0.80,de-DE;q=0.70,de;q=0.60,en;q=0.50", ["fr-FR"]),
]


@pytest.mark.parametrize("variables,accept_language,languages", LANGUAGE_CASES,
                         ids=["german", "c-utf8", "language-list"])
def test_pages_are_told_the_users_languages(launcher, server, variables, accept_language, languages):
    speak(launcher, **variables)
    reported = []

    def report(request):
        query = urllib.parse.urlparse(request.path).query
        reported.append(json.loads(urllib.parse.parse_qs(query)["languages"][0]))
        return 204, {}, b""
    server.routes["/report"] = report
    server.routes["/"] = lambda request: (200, {}, page("Languages", (
        "<script>fetch('/report?languages=' + encodeURIComponent(JSON.stringify(navigator.languages)))"
        "</script>")))
    start_at(launcher, server)
    wait_for(lambda: reported, what="the page's report of navigator.languages")
    assert server.headers_of("/")[0]["Accept-Language"] == accept_language
    assert reported[0] == languages
