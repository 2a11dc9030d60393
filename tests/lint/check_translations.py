#!/usr/bin/python3
"""Fails when a text the user reads is written into the program without gettext, or when the
translation template po/rozidarude.pot is not what the sources give.

    check_translations.py SOURCE_DIR [GENERATED_POT]

A text the user reads is, by this check's measure, a string literal in app/, dialog/ or host/gtk/
that looks like words: two letters or more followed by a space and a letter, or one capitalised
word ("Open"). It passes when it is the first argument of _(), N_() or P_() (or P_'s second), or
when ALLOWED below names it with the reason it stays as it is.
"""

import re
import subprocess
import sys
from pathlib import Path

FOLDERS = ("app", "dialog", "host/gtk")

# (file, the literal as in the source, markup taken out: a regular expression it matches whole,
# reason). An allowance holds in its one file only.
ALLOWED = [
    # The names the program is known by stay as they stand in every language.
    ("app/form1.cpp", r"Tovel \(Lokal\)", "the main window's caption, never translated"),
    ("host/gtk/gtk_host.cpp", r"Tovel \(Lokal\)", "the application name, the main window's caption"),
    ("host/gtk/web_view.cpp", r"Tovel \(Lokal\)", "the title of the page shown after a crash: the caption"),
    ("dialog/dialog.cpp", r"Set Server", "the dialog's caption, never translated"),
    ("dialog/dialog.cpp", r"Cancel", "the dialog's Cancel button, never translated"),
    ("dialog/dialog.cpp", r"Dialog", "the form's name in the code, never shown"),
    ("app/form1.h", r"Set Server\\u2026", "the menu item that opens Set Server names it as it stands"),
    ("app/failure_text.h", r"OK", "the bar's button says the dialog's OK, never translated"),
    # Words for programs and protocols, not for people.
    ("app/failure_text.cpp", r"50[234] [A-Za-z ]+", "HTTP's own reason phrases, as servers and logs spell them"),
    ("host/gtk/http_probe.cpp", r"rozidarude/.* \(is the server back\?\)", "the probe's User-Agent header"),
    ("host/gtk/desktop_notifications.cpp", r"ActionInvoked|Notify", "D-Bus names"),
    ("host/gtk/desktop_appearance.cpp", r"Read|SettingChanged", "D-Bus names"),
    ("host/gtk/http_probe.cpp", r"Location", "an HTTP header's name"),
    ("host/gtk/load_failure.cpp", r"Load cannot follow more than ", "the engine's own English error, matched"),
    ("host/gtk/server_file_name.cpp", r".*(HTTP/1\.1|\\r\\n).*", "an HTTP request's header lines"),
    ("host/gtk/trusted_site.cpp", r".*(=>|===|[(){};]|\bif \().*", "the script put into pages: JavaScript"),
    ("host/gtk/window_layout.cpp", r".*[{}:;].*|\.designed-layout.*", "CSS"),
]

# Programming errors the program reports as such (RuntimeError names a control of a design): for
# the developer who wrote the design, in the words of the code.
DEVELOPER_MESSAGE = re.compile(r"RuntimeError\(\s*(std::string\()?[^;]*$")

LITERAL = re.compile(r'(?:u8|L|u|U)?"((?:[^"\\\n]|\\.)*)"')
WORDS = re.compile(r"[A-Za-z]{2,}[,:;.!?']? +[A-Za-z(]|^[A-Z][a-z]{2,}[a-z ]*…?$")
MARKED = re.compile(r"(?:\b_|\bN_|\bP_)\(\s*(?:\"(?:[^\"\\]|\\.)*\"\s*)*$")
PLURAL_SECOND = re.compile(r"\bP_\(\s*(?:\"(?:[^\"\\]|\\.)*\"\s*)+,\s*(?:\"(?:[^\"\\]|\\.)*\"\s*)*$")
KEYWORD = re.compile(r"(?<![A-Za-z0-9_])(?:_|N_|P_)\(")
PROTECTED = ("Tovel (Lokal)", "Set Server", "OK", "Cancel")


def strip_comments(text):
    """Comments blanked out, string literals and line numbers kept."""
    out = []
    i = 0
    while i < len(text):
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = len(text) if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif text[i] == '"':
            match = LITERAL.match(text, i)
            end = match.end() if match else i + 1
            out.append(text[i:end])
            i = end
        elif text[i] == "'":
            match = re.compile(r"'(?:[^'\\\n]|\\.)*'").match(text, i)
            end = match.end() if match else i + 1
            out.append(text[i:end])
            i = end
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def allowed(relative, literal):
    return any(path == relative and re.fullmatch(pattern, literal) for path, pattern, _ in ALLOWED)


def scan(root):
    problems = []
    for folder in FOLDERS:
        for path in sorted((root / folder).glob("*")):
            if path.suffix not in (".cpp", ".h") or not path.is_file():
                continue
            relative = path.relative_to(root).as_posix()
            text = strip_comments(path.read_text(encoding="utf-8"))
            for match in LITERAL.finditer(text):
                # Markup of a page the program writes: its words count, its tags do not.
                literal = re.sub(r"<[^>]*>?|^[^<]*>", "", match.group(1)) if "<" in match.group(1) else match.group(1)
                before = text[max(0, match.start() - 400) : match.start()]
                statement = before[before.rfind(";") + 1 :]
                line = text.count("\n", 0, match.start()) + 1
                marked = MARKED.search(before) or PLURAL_SECOND.search(before)
                if marked and literal in PROTECTED:
                    problems.append(f"{relative}:{line}: \"{literal}\" is never translated; leave it unmarked")
                    continue
                if marked or not WORDS.search(literal) or allowed(relative, literal):
                    continue
                if literal.startswith("#include") or statement.lstrip().startswith("#include"):
                    continue
                if DEVELOPER_MESSAGE.search(statement):
                    continue
                problems.append(f"{relative}:{line}: \"{literal}\" is for the user to read: wrap it in _() or N_()")
    return problems


def unlisted_sources(root):
    """Every source that marks texts is in po/POTFILES, or its texts never reach the template."""
    listed = set((root / "po" / "POTFILES").read_text(encoding="utf-8").split())
    problems = []
    for folder in ("app", "dialog", "host", "host/gtk", "store"):
        for path in sorted((root / folder).glob("*")):
            relative = path.relative_to(root).as_posix()
            if path.suffix not in (".cpp", ".h") or relative == "host/translation.h" or relative in listed:
                continue
            if KEYWORD.search(strip_comments(path.read_text(encoding="utf-8"))):
                problems.append(f"{relative} marks texts for translation but is not in po/POTFILES")
    return problems


def without_date(text):
    return re.sub(r'"POT-Creation-Date: [^"]*"\n', "", text)


def incomplete_translations(root, template):
    """Each language of po/LINGUAS translates every text of the template, none fuzzy."""
    problems = []
    for language in (root / "po" / "LINGUAS").read_text(encoding="utf-8").split():
        po = root / "po" / f"{language}.po"
        compared = subprocess.run(["msgcmp", str(po), str(template)], capture_output=True, text=True)
        if compared.returncode != 0:
            problems.append(f"po/{language}.po lacks texts of the template:\n{compared.stderr.strip()}")
        counted = subprocess.run(["msgfmt", "--check", "--statistics", "-o", "/dev/null", str(po)],
                                 capture_output=True, text=True)
        if counted.returncode != 0 or "fuzzy" in counted.stderr or "untranslated" in counted.stderr:
            problems.append(f"po/{language}.po is not complete: {counted.stderr.strip()}")
    return problems


def main():
    root = Path(sys.argv[1])
    problems = scan(root) + unlisted_sources(root)
    if len(sys.argv) > 2:
        generated = Path(sys.argv[2]).read_text(encoding="utf-8")
        kept = (root / "po" / "rozidarude.pot").read_text(encoding="utf-8")
        if without_date(generated) != without_date(kept):
            problems.append(
                f"po/rozidarude.pot is out of date: copy {sys.argv[2]} over it (cmake --build --preset default "
                "--target pot) and update po/*.po with msgmerge")
        problems += incomplete_translations(root, Path(sys.argv[2]))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
