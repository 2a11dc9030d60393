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
# A session bus that starts only the accessibility bus and dconf (settings) on demand. Other
# services a desktop would have running (the desktop portal above all) would be started by the
# first program that asks, fail under Xvfb, and fill the log with their complaints.
mkdir "$cache/services"
for service in org.a11y.Bus ca.desrt.dconf; do
  if [ -e "/usr/share/dbus-1/services/$service.service" ]; then
    cp "/usr/share/dbus-1/services/$service.service" "$cache/services/"
  fi
done
cat > "$cache/session.conf" <<CONFIG
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$cache/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONFIG
# Debian's interpreter: it is the one that sees python3-pyatspi and python3-pytest.
dbus-run-session --config-file="$cache/session.conf" -- /usr/bin/python3 -m pytest -p no:cacheprovider -q "$here" "$@"
