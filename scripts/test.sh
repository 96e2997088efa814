#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the suite, the suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer, the threaded tests
# under ThreadSanitizer, and each fuzz target for a bounded time.
# Lab tests need root (they build their own network namespaces).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --test

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1

configure_and_build() {  # dir, then extra cmake arguments, then optionally --target NAME
  local dir=$1; shift
  local args=() target=()
  while [ $# -gt 0 ]; do
    if [ "$1" = --target ]; then target=(--target "$2"); shift 2; else args+=("$1"); shift; fi
  done
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${args[@]}" >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; exit 1; }
  cmake --build "$dir" -j "$jobs" "${target[@]}"
}

echo "== build and test"
# Benchmarks are built by their own commands (see bench/), not by the test run.
# Line tables only: failures still name file and line, and the build is quicker.
configure_and_build build -DTOLVANE_BENCH=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
ctest --test-dir build -j "$jobs" --timeout 300

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
configure_and_build build-asan -DTOLVANE_SANITIZE=address,undefined -DTOLVANE_BENCH=OFF
# The 10,000-row walk is paced by its probes (minutes of waiting, the same code
# as the short walks of many servers at once): the first pass runs it alone.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --timeout 600 -E 'ServerListLab\.LongListWalksUnderALowDescriptorLimit'

echo "== ThreadSanitizer (threaded tests: the engine's, and the windows that drive real workers)"
configure_and_build build-tsan -DTOLVANE_SANITIZE=thread -DTOLVANE_BENCH=OFF --target threaded_tests
# die_after_fork=0: tests that start a reader (python3) fork from a process with
# threads; the child only execs, which ThreadSanitizer refuses by default.
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions="$PWD/tests/tsan-qt.supp" \
  ctest --test-dir build-tsan -j "$jobs" -L threaded --timeout 600

echo "== fuzz targets (bounded; each fails unless its coverage reaches the sources it is for)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLVANE_FUZZ=ON -DTOLVANE_BENCH=OFF >build-fuzz.configure.log 2>&1 || { cat build-fuzz.configure.log; exit 1; }
cmake --build build-fuzz -j "$jobs" --target fuzzers
ctest --test-dir build-fuzz -j "$jobs" -L fuzz --timeout 300
