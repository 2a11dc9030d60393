"""Process trees read from /proc: the program and the engine's processes below it."""

import os


def process_table():
    """pid -> (ppid, state) for every process, from /proc/*/stat."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as stat:
                text = stat.read()
        except OSError:
            continue
        # The name in parentheses may hold spaces; the state and the parent follow it.
        fields = text[text.rindex(b")") + 2:].split()
        table[int(entry)] = (int(fields[1]), fields[0].decode())
    return table


def process_tree(roots, table=None):
    """The given pids (one or several) and every process below them, following parent links."""
    roots = [roots] if isinstance(roots, int) else list(roots)
    table = table if table is not None else process_table()
    children = {}
    for pid, (ppid, _) in table.items():
        children.setdefault(ppid, []).append(pid)
    found, pending = [], [pid for pid in roots if pid in table]
    while pending:
        pid = pending.pop()
        found.append(pid)
        pending.extend(children.get(pid, ()))
    return found


def descendants(pid):
    """The pids of every process below this one."""
    return [found for found in process_tree(pid) if found != pid]


def process_name(pid):
    """The process's short name (comm), or "" when it is gone."""
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return ""
