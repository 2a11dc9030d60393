# The two commands of a newcomer on a fresh Debian 12 machine:
#   make run     installs what is missing, builds, and starts build/rozidarude
#   make check   installs what is missing, builds, and runs every test
# Longer runs of what make check runs briefly, and the benchmark:
#   make fuzz    the fuzzer for FUZZ_SECONDS (60 by default; make check: 20)
#   make soak    the end-to-end soaks: SOAK_CYCLES server outages (200; make check: 20) and a
#                working day of WORKING_DAY_NAVIGATIONS navigations (2000; make check: 120)
#   make bench   start-up time and memory against other launchers (RUNS rounds, 5 by default)
# The Debian package:
#   make deb     builds build-deb/rozidarude_<version>_<arch>.deb and checks it with lintian
.PHONY: run check build deps test-deps format clean fuzz soak bench bench-deps deb deb-deps check-deb

FUZZ_SECONDS ?= 60
SOAK_CYCLES ?= 200
WORKING_DAY_NAVIGATIONS ?= 2000

build: deps
	cmake --preset default
	cmake --build --preset default

run: build
	./build/rozidarude

# The end-to-end suite runs against the sanitizer build; the CPU-bound checks, and the build for
# use's own tests, are built and run beside it at the lowest priority (scripts/check.sh says why).
check: test-deps
	cmake --preset default
	cmake --build --preset default --target rozidarude
	cmake --preset asan
	cmake --build --preset asan
	scripts/check.sh

fuzz: test-deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) ctest --preset fuzz

soak: build test-deps
	SOAK_CYCLES=$(SOAK_CYCLES) WORKING_DAY_NAVIGATIONS=$(WORKING_DAY_NAVIGATIONS) \
		tests/e2e/run.sh build/rozidarude -k "soak or working_day" -s

# Start-up time, memory and idle CPU against a bare WebKitGTK window, Chromium and surf, under
# Xvfb when there is no display. Reports figures, never fails on them; not part of check.
#   make bench RUNS=15   more interleaved rounds (default 5)
RUNS ?= 5
bench: bench-deps
	cmake --preset bench
	cmake --build --preset bench
	/usr/bin/python3 bench/bench.py --build build-bench --runs $(RUNS) $(BENCH_ARGS)

bench-deps:
	scripts/install-deps.sh build bench

# Fails on any lintian error or warning; overrides, each with its reason, are in debian/.
deb: deb-deps
	scripts/build-deb.sh build-deb
	lintian --fail-on error,warning --info build-deb/rozidarude_*.changes

# Builds and lints the package, then installs it with a preseeded address, runs it, upgrades,
# reconfigures and purges it in a throwaway root (an overlay of / in a mount namespace of its
# own); where none can be made, on this machine only when CI is set, otherwise not at all.
check-deb: deb-deps
	tests/package/run.sh build-deb-test

deb-deps:
	scripts/install-deps.sh build deb

deps:
	scripts/install-deps.sh build

test-deps:
	scripts/install-deps.sh build test deb

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-asan build-fuzz build-bench build-deb build-deb-test
