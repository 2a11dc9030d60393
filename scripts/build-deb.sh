#!/usr/bin/env bash
# Builds the Debian package with debhelper from a copy of the source tree, so that the tree
# itself stays clean, and leaves rozidarude_<version>_<arch>.deb with its .changes and
# .buildinfo in OUT (build-deb by default). OUT is emptied first.
#   build-deb.sh [OUT]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(realpath -m "${1:-$root/build-deb}")"

# The package's version is the program's with a Debian revision; a program version bumped
# without a changelog entry would ship under the old one.
program_version="$(sed -n 's/^project(rozidarude VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
package_version="$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)"
if [ "${package_version%-*}" != "$program_version" ]; then
  echo "build-deb.sh: debian/changelog says $package_version, CMakeLists.txt says $program_version;" \
       "add a changelog entry for $program_version-1" >&2
  exit 1
fi

rm -rf "$out"
mkdir -p "$out/src"
# The source without git's data, build folders and the leftovers of an earlier package build.
tar -C "$root" --exclude=./.git --exclude=./build --exclude='./build-*' --exclude='./obj-*' \
    --exclude=./debian/rozidarude --exclude=./debian/.debhelper --exclude=__pycache__ \
    --exclude=.pytest_cache -cf - . | tar -C "$out/src" -xf -
(cd "$out/src" && dpkg-buildpackage -b -us -uc)
echo "build-deb.sh: built $(cd "$out" && ls ./*.deb | tr '\n' ' ')"
