"""Soak: the server goes down and comes back SOAK_CYCLES times (20 by default, 200 with make
soak) while the program recovers each time. Each cycle: the server stops listening; the page,
which reloads itself, fails to load and the dialog comes up; the server listens again on the
same port; in odd cycles the program notices by itself and opens the page again, in even ones
the user presses OK first. There is never more than one dialog, and the program with the
engine's processes holds no more open files and no more memory after the last cycle than after
the first."""

import os
import time

import pytest

from harness import wait_for

DIALOG = "Set Server"
TITLE = "Soak"
RELOAD_MS = 200

# Open descriptors are counted over the whole process tree while the dialog is up and nothing
# loads. The slack covers what the engine opens once, some seconds after the start, whichever
# cycle that falls in: its memory pressure monitor keeps /proc/meminfo, /proc/zoneinfo, the
# process's cgroup file and four cgroup memory files open (7). One more for an accessibility
# reply in flight. A leak of one descriptor per cycle exceeds it within 9 cycles.
FD_SLACK = 8
PSS_GROWTH = 0.10
# The tree's PSS is read as its parts. The file-backed part is mostly the engine's libraries,
# whose pages the kernel drops and reloads and whose share falls whenever another program on
# the machine maps the same libraries (the machine is shared): it swings by a third between
# cycles with nothing changed in the program. What a leak would grow is the processes' own
# memory, the anonymous and shared-memory parts, so that is what must stay within 10%. Of a
# few readings the lowest is taken, so that garbage the engine has yet to collect counts less.
PSS_READINGS = 4
PSS_READING_INTERVAL = 0.25

PAGE = f"""<!DOCTYPE html><html><head><title>{TITLE}</title></head><body><h1>{TITLE}</h1>
<script>setTimeout(() => location.reload(), {RELOAD_MS});</script></body></html>"""


def open_descriptors(pids):
    count = 0
    for pid in pids:
        try:
            count += len(os.listdir(f"/proc/{pid}/fd"))
        except OSError:
            pass  # ended since the tree was listed
    return count


def proportional_set_kib(pids):
    """The tree's PSS in KiB: all of it, and its anonymous and shared-memory part."""
    total = own = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as rollup:
                for line in rollup:
                    key, _, value = line.partition(":")
                    if key == "Pss":
                        total += int(value.split()[0])
                    elif key in ("Pss_Anon", "Pss_Shmem"):
                        own += int(value.split()[0])
        except OSError:
            pass
    return total, own


def page_shown(launcher):
    document = launcher.document()
    return document is not None and document.name == TITLE


# Its memory figures are the program as built for use; ASan's shadow memory and quarantine would
# swamp them, so it runs against the default build.
@pytest.mark.release_build
def test_the_program_recovers_from_every_outage_without_accumulating(launcher, server):
    cycles = int(os.environ.get("SOAK_CYCLES", "20"))
    assert cycles >= 2
    server.documents["/soak"] = PAGE
    launcher.address_file.write_bytes(server.url("/soak").encode() + b"\r\n")
    most_dialogs = 0

    def dialogs():
        nonlocal most_dialogs
        count = len(launcher.windows(DIALOG, visible_only=False))
        most_dialogs = max(most_dialogs, count)
        return count

    def outage(cycle):
        server.stop()
        wait_for(lambda: dialogs() >= 1, what=f"the dialog in cycle {cycle}")
        return wait_for(lambda: launcher.control(DIALOG, "OKButton"), what="the OK button")

    def recovery(cycle, ok):
        if cycle % 2 == 0:
            # OK before the server is back: the page fails again and the dialog returns until
            # the program finds the server there.
            action = ok.queryAction()
            assert action.getName(0) == "click"
            action.doAction(0)
        server.start()
        wait_for(lambda: dialogs() == 0, timeout=30, what=f"the dialog to close in cycle {cycle}")
        wait_for(lambda: page_shown(launcher), what=f"the page again in cycle {cycle}")
        assert not launcher.exited()

    def measure(after_cycle):
        # With the dialog up and a blank page nothing loads: the same quiet point of every cycle.
        readings = []
        for _ in range(PSS_READINGS):
            readings.append(proportional_set_kib(launcher.tree()))
            time.sleep(PSS_READING_INTERVAL)
        pids = launcher.tree()
        fds, own, total = open_descriptors(pids), min(r[1] for r in readings), min(r[0] for r in readings)
        print(f"\nsoak after cycle {after_cycle}: {fds} open descriptors, PSS {total} KiB of which "
              f"{own} KiB anonymous and shared memory, {len(pids)} processes")
        return fds, own

    launcher.start()
    wait_for(lambda: page_shown(launcher), timeout=30, what="the page")
    measured = {}
    for cycle in range(1, cycles + 1):
        ok = outage(cycle)
        if cycle - 1 in (1, cycles):
            measured[cycle - 1] = measure(cycle - 1)
        recovery(cycle, ok)
    # One more outage for the quiet point after the last cycle.
    outage(cycles + 1)
    measured[cycles] = measure(cycles)

    assert most_dialogs == 1, f"{most_dialogs} dialogs at once"
    (first_fds, first_pss), (last_fds, last_pss) = measured[1], measured[cycles]
    assert last_fds <= first_fds + FD_SLACK, f"open descriptors grew from {first_fds} to {last_fds}"
    assert abs(last_pss - first_pss) <= PSS_GROWTH * first_pss, \
        f"the tree's own PSS went from {first_pss} KiB to {last_pss} KiB"
    assert launcher.address_file.read_bytes() == server.url("/soak").encode() + b"\r\n"
