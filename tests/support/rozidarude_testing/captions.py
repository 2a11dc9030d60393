"""The program's window captions, and its windows found by caption on an X display."""

# The main window's caption, which is also the name the program's questions bear.
MAIN_TITLE = "Tovel (Lokal)"
# The address dialog's caption.
DIALOG_TITLE = "Set Server"


def title_pattern(title):
    """A regular expression (xdotool's --name) matching exactly this caption."""
    return "^" + "".join("\\" + c if c in ".^$*+?()[]{}|\\" else c for c in title) + "$"


def program_windows(display, pid, title, visible_only=True):
    """The ids of the windows of process pid with exactly this caption, on display (anything with
    run(*argv, check=...), such as xserver.Display)."""
    argv = ["xdotool", "search", "--all"]
    if visible_only:
        argv.append("--onlyvisible")
    argv += ["--pid", str(pid), "--name", title_pattern(title)]
    return [int(line) for line in display.run(*argv, check=False).split()]
