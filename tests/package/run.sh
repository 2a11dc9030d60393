#!/usr/bin/env bash
# Runs the package test in a D-Bus session of its own, so that the bus the installed program
# joins ends with the test.
#   run.sh OUT    builds into OUT (emptied first)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:?usage: run.sh OUT}"
# The accessibility bus that the session bus starts for the program puts its socket in
# ~/.cache/at-spi, shared by every run of the same user: a cache folder of this run's own.
cache="$(mktemp -d)"
trap 'rm -rf "$cache"' EXIT
export XDG_CACHE_HOME="$cache"
# A session bus of this run's own that starts only what the test needs.
. "$here/../support/session_bus.sh"
session_bus_config "$cache"
# Debian's interpreter, the one the tests' support package (tests/support) is written for.
dbus-run-session --config-file="$cache/session.conf" -- /usr/bin/python3 "$here/check_package.py" "$out"
