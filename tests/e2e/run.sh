#!/usr/bin/env bash
# Runs the end-to-end tests of the real program in a D-Bus session of their own, so the
# accessibility bus they read belongs to this run alone. The X server and window manager are
# started by the tests themselves on a display number the X server picks.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
binary="${1:?usage: run.sh path/to/rozidarude [pytest arguments]}"
shift
export ROZIDARUDE_BINARY="$(readlink -f "$binary")"
# Without a runtime folder the accessibility bus puts its socket in ~/.cache/at-spi, shared by
# every run of the same user: a cache folder of this run's own keeps two runs from taking each
# other's. (A runtime folder of its own would wake the desktop portal, which fails under Xvfb.)
cache="$(mktemp -d)"
trap 'rm -rf "$cache"' EXIT
export XDG_CACHE_HOME="$cache"
# A session bus of this run's own that starts only what the tests need.
. "$here/../support/session_bus.sh"
session_bus_config "$cache"
# The tests on GNOME's compositor add the desktop portal's services there while it runs.
export ROZIDARUDE_SESSION_SERVICES="$cache/services"
# A program built with AddressSanitizer checks for leaks at its end; the toolkit's and the engine's
# own allocations that live until then are not ours to free (each suppression says why).
export LSAN_OPTIONS="suppressions=$here/../support/leaks.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# The toolkit's libraries have no frame pointers: the fast unwinder stops at their first frame, so
# a leak's stack would not tell whose it is. The full unwinder costs time at every allocation, the
# more the deeper it goes: ten frames name the library or the function of ours that allocated
# (24 of the tests took 55 s instead of 82 s with the default thirty).
export ASAN_OPTIONS="fast_unwind_on_malloc=0:malloc_context_size=10${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# Debian's interpreter: it is the one that sees python3-pyatspi and python3-pytest.
dbus-run-session --config-file="$cache/session.conf" -- /usr/bin/python3 -m pytest -p no:cacheprovider -q "$here" "$@"
