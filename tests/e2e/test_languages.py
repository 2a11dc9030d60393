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


def test_in_german_the_bar_speaks_german_and_the_dialog_keeps_its_own_texts(launcher, tmp_path):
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
    launcher.display.screenshot(tmp_path / "bar-de.png")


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


GERMAN_PAGE = """<!DOCTYPE html><html><head><meta charset='utf-8'><title>Lieferungen</title></head><body>
<h1>Lieferungen</h1><p>Hafen Nord, Hafen Süd</p><a href='/bericht.bin'>Bericht holen</a>
<script>
navigator.geolocation.getCurrentPosition(() => fetch('/report?location=found'),
  (error) => fetch('/report?location=' + error.code), { timeout: 5000 });
</script></body></html>"""


def test_the_question_the_find_bar_and_a_download_row_speak_german(launcher, server, tmp_path):
    speak(launcher, LANG="de_DE.UTF-8")
    downloads = tmp_path / "Downloads"
    downloads.mkdir()
    (tmp_path / "config").mkdir(exist_ok=True)
    (tmp_path / "config" / "user-dirs.dirs").write_text(f'XDG_DOWNLOAD_DIR="{downloads}"\n')
    server.documents["/"] = GERMAN_PAGE
    server.routes["/report"] = lambda request: (204, {}, b"")
    server.routes["/bericht.bin"] = lambda request: (
        200, {"Content-Type": "application/octet-stream", "Content-Disposition": 'attachment; filename="bericht.bin"'},
        b"x" * 1500)
    window = start_at(launcher, server)
    run = launcher.display.run

    # The permission question: named, in German, the cancelling answer first.
    box = wait_for(lambda: next((child for child in (launcher.application().getChildAtIndex(i)
                                                     for i in range(launcher.application().childCount))
                                 if child is not None and child.getRoleName() in ("alert", "dialog")), None),
                   what="the question")
    origin = server.url("/").rstrip("/")
    wait_for(lambda: find_node(box, lambda n: n.getRoleName() == "label"
                               and n.name == f"{origin} möchte Ihren Standort erfahren."), what="the German question")
    buttons = []
    find_node(box, lambda n: n.getRoleName() == "push button" and buttons.append(n.name) and False)
    assert buttons == ["Blockieren", "Erlauben"]
    launcher.display.screenshot(tmp_path / "question-de.png")
    find_node(box, lambda n: n.getRoleName() == "push button" and n.name == "Blockieren").queryAction().doAction(0)

    # The find bar counts in German.
    run("xdotool", "windowactivate", "--sync", str(window))
    run("xdotool", "key", "ctrl+f")
    run("xdotool", "type", "--delay", "20", "Hafen")
    wait_for(lambda: launcher.text_of(MAIN, "FindMatches") == "2 Treffer", what="two matches in German")
    launcher.display.screenshot(tmp_path / "find-de.png")
    run("xdotool", "key", "Escape")

    # A download's row, its size with a decimal comma.
    link = wait_for(lambda: find_node(launcher.document(), lambda n: n.getRoleName() == "link"
                                      and n.name == "Bericht holen"), what="the link")
    link.queryAction().doAction(0)
    chooser = launcher.wait_window("Datei speichern")
    run("xdotool", "windowactivate", "--sync", str(chooser))
    run("xdotool", "key", "Return")
    wait_for(lambda: find_node(launcher.application(), lambda n: n.getRoleName() == "status bar"
                               and n.name == "bericht.bin gespeichert (1,5\xa0kB)"), what="the row in German")
    assert find_node(launcher.application(), lambda n: n.getRoleName() == "push button" and n.name == "Im Ordner anzeigen")
    launcher.display.screenshot(tmp_path / "download-de.png")
