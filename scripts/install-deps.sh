#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those missing. Safe to run again.
#   install-deps.sh build        to build and run the program
#   install-deps.sh build test   to build and run every test as well
#   install-deps.sh build bench  to build and run the start-up benchmark (make bench)
#   install-deps.sh build deb    to build the Debian package and check it (make deb)
set -euo pipefail

build_packages=(
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev-bin
  glib-networking                # https in the web view
  bubblewrap xdg-dbus-proxy      # the web engine's sandbox
  hunspell-en-us                 # spelling in the pages' text fields, English at least
  libwayland-dev libwayland-bin wayland-protocols   # asking for attention on Wayland
  gettext                        # the translations: template and catalogues
  libgnutls28-dev                # the user's certificates on smart cards (PKCS#11 through p11-kit)
)
test_packages=(
  libgtest-dev googletest
  xvfb xauth openbox xdotool wmctrl x11-utils imagemagick
  dbus dbus-x11 at-spi2-core python3-pyatspi python3-pytest
  python3-dbus python3-gi        # the test notification service on the session bus
  desktop-file-utils appstream clang-format openssl
  clang-tidy                     # the lint test clang_tidy
  locales                        # de_DE.UTF-8, for the tests of the German translation
  clang clang-14 libclang-rt-14-dev   # the fuzzer: libFuzzer and the sanitizer runtimes
  # The desktops the end-to-end tests run on besides openbox: GNOME's compositor (headless, on
  # Wayland, and X11 programs on it through Xwayland) and KDE's window manager on X11 with its
  # title bars, Xfce's window manager, and the wlroots and reference Wayland compositors (sway,
  # weston). Their recommends (a whole desktop: sound, Bluetooth, firmware updates) are left out.
  mutter xwayland kwin-x11 kwin-style-breeze xfwm4 sway weston
  # Kerberos sign-in: a KDC and a web server demanding Negotiate, each started by the test with
  # its own configuration in a temporary folder; krb5-user for kinit and klist.
  krb5-kdc krb5-admin-server krb5-user apache2 libapache2-mod-auth-gssapi
  # Client certificates: a software token standing in for a smart card (its package registers it
  # with p11-kit), filled with p11tool.
  softhsm2 gnutls-bin
)
# Installed without their recommends, whichever group asks for them.
without_recommends=(mutter xwayland kwin-x11 kwin-style-breeze xfwm4 sway weston krb5-kdc krb5-admin-server
  krb5-user apache2 libapache2-mod-auth-gssapi)
# The Debian package: its build tools, its debconf translations, lintian, and what the package
# test needs to run the installed program (its own X server and window manager, a session bus).
deb_packages=(
  debhelper dpkg-dev fakeroot po-debconf lintian
  ucf openssl ca-certificates   # what the installed package and its https step need, so that
                                # installing in a throwaway root downloads nothing
  xvfb xauth openbox xdotool dbus python3-pyatspi   # python3-pyatspi: the end-to-end harness
)
# The benchmark's own X server and window manager, and the browsers it compares against.
bench_packages=(
  xvfb xauth openbox x11-utils libx11-dev dbus
  chromium surf
)

wanted=()
for group in "${@:-build}"; do
  case "$group" in
    build) wanted+=("${build_packages[@]}") ;;
    test) wanted+=("${test_packages[@]}") ;;
    bench) wanted+=("${bench_packages[@]}") ;;
    deb) wanted+=("${deb_packages[@]}") ;;
    *) echo "install-deps.sh: unknown group '$group' (build, test, bench or deb)" >&2; exit 2 ;;
  esac
done

# The end-to-end tests run the program in German too; the locale is generated once.
generate_test_locale() {
  [[ " ${wanted[*]} " == *" locales "* ]] || return 0
  locale -a 2>/dev/null | grep -qx 'de_DE.utf8' && return 0
  local as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
  "${as_root[@]}" locale-gen
}

missing=()
for package in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then generate_test_locale; exit 0; fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "install-deps.sh: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
lean=()
rest=()
for package in "${missing[@]}"; do
  if [[ " ${without_recommends[*]} " == *" $package "* ]]; then lean+=("$package"); else rest+=("$package"); fi
done
"${as_root[@]}" apt-get update -q
[ ${#rest[@]} -eq 0 ] || "${as_root[@]}" apt-get install -y -q "${rest[@]}"
[ ${#lean[@]} -eq 0 ] || "${as_root[@]}" apt-get install -y -q --no-install-recommends "${lean[@]}"
generate_test_locale
