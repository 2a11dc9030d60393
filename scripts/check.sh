#!/bin/sh
# Runs every test once the default and sanitizer builds exist (make check builds them first).
#
# The end-to-end suite spends most of its time waiting: for windows, for servers, for the
# program's own 20 s and 30 s behaviours. The CPU-bound checks (the rest of the build for use,
# clang-tidy, its unit, scenario and lint tests, the fuzzer, the Debian package's build and test)
# run beside it at the lowest priority, so they take only the time the suite leaves idle and the
# suite's waits stay as they are. Their output is kept in a log and shown at the end.
set -u
cd "$(dirname "$0")/.."

log=build/check-background.log
packaging_log=build/check-packaging.log
mkdir -p build
# Two chains, since neither keeps both cores busy on its own: the build for use and its tests,
# and the fuzzer and the package.
nice -n 19 sh -c '
    status=0
    cmake --build --preset default || status=1
    ctest --preset default -LE e2e || status=1
    exit $status' > "$log" 2>&1 &
background=$!
nice -n 19 sh -c '
    status=0
    make --no-print-directory fuzz FUZZ_SECONDS=20 || status=1
    make --no-print-directory check-deb || status=1
    exit $status' > "$packaging_log" 2>&1 &
packaging=$!

foreground=0
# The two halves of the end-to-end suite start first and the sanitizer build's unit and scenario
# tests run beside them.
ctest --preset asan -j3 || foreground=1
ctest --preset default -L e2e || foreground=1

background_status=0
wait $background || background_status=1
wait $packaging || background_status=1
echo "---- unit, scenario and lint tests of the build for use ($log)"
cat "$log"
echo "---- fuzzing, the Debian package ($packaging_log)"
cat "$packaging_log"
if [ $foreground -ne 0 ] || [ $background_status -ne 0 ]; then
    echo "make check: FAILED (end-to-end and sanitizer tests: $foreground, the others: $background_status)"
    exit 1
fi
echo "make check: every test passed"
